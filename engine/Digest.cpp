/*
 * Hashes with OpenSSL's one-shot digest call, then spells each byte as two hex digits.
 */
#include "engine/Digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace eng {

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t(length) * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3A gives "3a". The bytes are unsigned, so the shift stays within 0
    // to 15.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace eng
