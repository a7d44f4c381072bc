// Secure storage for secrets such as the remembered password.
//
// Where a Secret Service (GNOME Keyring, KWallet) answers, secrets go there. Otherwise they live
// in memory for the current run only and the log says so once. A secret is never written to a
// file of ours or to the log.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace eng {

class CredentialStore {
 public:
  virtual ~CredentialStore();

  // False when the secret could not be stored.
  virtual bool Set(const std::string& key, const std::string& secret) = 0;
  virtual std::optional<std::string> Get(const std::string& key) = 0;
  virtual void Remove(const std::string& key) = 0;

  // True when secrets outlive the process.
  virtual bool Persistent() const = 0;
};

// The store the game uses. Chosen on first use: the Secret Service when LUDO_NO_KEYRING is
// unset (or "0") and a service answers a short probe, memory otherwise.
CredentialStore& Credentials();

// Replaces the game's store (tests). nullptr makes the next Credentials() choose again.
void SetCredentialStore(std::unique_ptr<CredentialStore> store);

}  // namespace eng
