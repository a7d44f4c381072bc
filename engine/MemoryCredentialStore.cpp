/*
 * Keeps secrets in a map and zeroes a stored value's characters before it is replaced, removed or
 * destroyed with the store.
 */
#include "engine/MemoryCredentialStore.h"

#include <string.h>  // explicit_bzero

namespace eng {
namespace {

// Overwrites the characters so a freed secret does not linger in the heap.
void Wipe(std::string& secret) {
  // Unlike memset, this call is not optimized away when the memory is about to be freed.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
}

}  // namespace

MemoryCredentialStore::~MemoryCredentialStore() {
  for (auto& [key, secret] : secrets_) Wipe(secret);
}

bool MemoryCredentialStore::Set(const std::string& key, const std::string& secret) {
  auto it = secrets_.find(key);
  if (it != secrets_.end()) {
    // Wiped first, because a longer value can make the string move to a new buffer and free the
    // old one.
    Wipe(it->second);
    it->second = secret;
  } else {
    secrets_.emplace(key, secret);
  }
  return true;
}

std::optional<std::string> MemoryCredentialStore::Get(const std::string& key) {
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::Remove(const std::string& key) {
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return;
  Wipe(it->second);
  secrets_.erase(it);
}

}  // namespace eng
