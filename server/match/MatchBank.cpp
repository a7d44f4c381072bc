/*
 * Spells 16 random bytes as hex behind "m-", giving a 34-character id.
 */
#include "server/match/MatchBank.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

std::string MatchBank::NewMatchId() {
  // Repeated calls are fine: 1 means already initialised, only negatives fail.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "m-";
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace server
