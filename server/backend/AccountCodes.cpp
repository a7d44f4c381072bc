#include "server/backend/AccountCodes.h"

#include <sodium.h>

#include <stdexcept>

namespace server::backend {
namespace {

uint32_t Uniform(uint32_t bound) {
  if (sodium_init() < 0) throw std::runtime_error("no randomness for an account code");
  return randombytes_uniform(bound);
}

}  // namespace

std::string NewPlayerId() { return std::to_string(10000000 + Uniform(90000000)); }

std::string NewReferralCode() {
  static constexpr char kLetters[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string code;
  for (int i = 0; i < 8; ++i) code += kLetters[Uniform(sizeof kLetters - 1)];
  return code;
}

}  // namespace server::backend
