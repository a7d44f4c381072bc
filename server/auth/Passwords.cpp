/*
 * Turns a password into an Argon2id string through libsodium and later tests a password against
 * such a string. Hash, Verify and NeedsRehash first make sure the library is initialised, and the
 * first two turn away an empty or over-long password before any costly work starts.
 */
#include "server/auth/Passwords.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace server::passwords {

namespace {

// libsodium must be set up once before use; sodium_init is safe to call from several threads.
void EnsureSodium() {
  // The static runs sodium_init on the first call and keeps the outcome, so after a failure later
  // calls throw too.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

bool Acceptable(std::string_view password) { return !password.empty() && password.size() <= kMaxPasswordBytes; }

}  // namespace

Cost Interactive() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
Cost Least() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::optional<std::string> Hash(std::string_view password, Cost cost) {
  EnsureSodium();
  if (!Acceptable(password)) return std::nullopt;
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), cost.operations, cost.memoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;  // out of memory
  // The text is NUL-terminated inside the larger buffer, so the string is built from the pointer
  // and stops at the terminator.
  return std::string(out.data());
}

bool Verify(std::string_view password, const std::string& storedHash) {
  EnsureSodium();
  if (!Acceptable(password)) return false;
  if (storedHash.size() >= crypto_pwhash_STRBYTES) return false;
  // libsodium's check also takes argon2i strings; requiring this prefix at position 0 keeps them
  // out.
  if (storedHash.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) != 0) return false;
  return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

bool NeedsRehash(const std::string& storedHash, Cost cost) {
  EnsureSodium();
  // Any non-zero answer counts, so a string libsodium cannot parse (-1) also asks for a rehash.
  return crypto_pwhash_str_needs_rehash(storedHash.c_str(), cost.operations, cost.memoryBytes) != 0;
}

}  // namespace server::passwords
