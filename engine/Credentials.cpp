/*
 * Picks the process-wide secret store on demand and keeps it in one static pointer, which
 * Credentials fills when null and SetCredentialStore swaps.
 */
#include "engine/Credentials.h"

#include <cstdlib>
#include <cstring>

#include "engine/Log.h"
#include "engine/MemoryCredentialStore.h"
#include "engine/SecretServiceCredentialStore.h"

namespace eng {
namespace {

std::unique_ptr<CredentialStore>& GlobalStore() {
  static std::unique_ptr<CredentialStore> store;
  return store;
}

// Unset, empty and "0" leave the keyring on; any other value, even "false", turns it off.
bool KeyringDisabled() {
  const char* v = std::getenv("LUDO_NO_KEYRING");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace

CredentialStore::~CredentialStore() = default;

CredentialStore& Credentials() {
  auto& store = GlobalStore();
  if (!store) {
    if (!KeyringDisabled() && SecretServiceCredentialStore::Available()) {
      store = std::make_unique<SecretServiceCredentialStore>();
      log::Info("secrets are kept in the desktop keyring");
    } else {
      store = std::make_unique<MemoryCredentialStore>();
      log::Warn("no keyring available: secrets are kept in memory for this run only");
    }
  }
  return *store;
}

// The old store is destroyed here, so references from Credentials() must not be used afterwards.
void SetCredentialStore(std::unique_ptr<CredentialStore> store) {
  GlobalStore() = std::move(store);
}

}  // namespace eng
