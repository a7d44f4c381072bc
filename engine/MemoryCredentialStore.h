// Secrets kept in this process only; they are wiped from memory when removed or replaced.
#pragma once

#include <map>

#include "engine/Credentials.h"

namespace eng {

class MemoryCredentialStore final : public CredentialStore {
 public:
  ~MemoryCredentialStore() override;

  bool Set(const std::string& key, const std::string& secret) override;
  std::optional<std::string> Get(const std::string& key) override;
  void Remove(const std::string& key) override;
  bool Persistent() const override { return false; }

 private:
  std::map<std::string, std::string> secrets_;
};

}  // namespace eng
