/*
 * Tests two secrets for equality, lengths first, because CRYPTO_memcmp reads the same number of
 * bytes from both.
 */
#include "server/auth/SameSecret.h"

#include <openssl/crypto.h>

namespace server {

bool SameSecret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace server
