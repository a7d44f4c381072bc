// Secrets in the desktop's Secret Service through libsecret, under the schema
// "org.ludoquorvel.Credential" with the single attribute "key".
//
// Every call is synchronous but bounded: a watchdog cancels it after a few seconds, so a hung or
// absent D-Bus cannot freeze the game.
#pragma once

#include "engine/Credentials.h"

namespace eng {

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  // True when a Secret Service answers within a short time. Never blocks for long, and answers
  // false at once when there is no session bus to ask.
  static bool Available();

  bool Set(const std::string& key, const std::string& secret) override;
  std::optional<std::string> Get(const std::string& key) override;
  void Remove(const std::string& key) override;
  bool Persistent() const override { return true; }
};

}  // namespace eng
