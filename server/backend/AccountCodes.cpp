#include "server/backend/AccountCodes.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace server::backend {
namespace {

// `length` characters drawn uniformly from `alphabet` (at most 256 of them): a byte beyond the
// largest multiple of the alphabet's size is thrown away, so no character comes up more often.
std::string RandomCode(std::string_view alphabet, size_t length) {
  const size_t size = alphabet.size();
  const size_t limit = 256 - 256 % size;
  std::string out;
  unsigned char bytes[32];
  while (out.size() < length) {
    if (RAND_bytes(bytes, sizeof bytes) != 1)
      throw std::runtime_error("the system gave no random bytes for an account code");
    for (unsigned char b : bytes) {
      if (out.size() == length) break;
      if (b < limit) out += alphabet[b % size];
    }
  }
  return out;
}

}  // namespace

std::string NewPlayerId() {
  return RandomCode("0123456789", 8);
}

std::string NewReferralCode() {
  return RandomCode("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 8);
}

}  // namespace server::backend
