/*
 * Issues and checks signed text tokens that bind a user id to an expiry, with no record kept on
 * the server. Make joins version, encoded id and expiry, then appends the encoded MAC of that
 * text. Check goes the other way: size and shape first, then decoding, then the MAC, and only
 * after that the id's rules and the expiry. Both compute the MAC through the same helper, so a
 * token passes only where the secret is the same and the signed text is unchanged to the byte.
 */
#include "server/auth/SessionTokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "server/rooms/NameRules.h"

namespace server {
namespace {

constexpr std::string_view kVersion = "v1";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// base64url without padding.
std::string Encode(std::string_view bytes) {
  std::string out;
  // The length is 4n/3 rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t bits = 0;
  int count = 0;
  for (char byte : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    count += 8;
    // Between bytes 0, 2 or 4 bits are left over. Bits already written stay in the word above
    // them; the mask cuts them off here and the shifts push them out at the top.
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // The leftover bits are filled with zeros on the right: the single byte FF gives sextets 63 and
  // 48, written "_w".
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Strict: only the alphabet, no padding, and only the one spelling Encode gives, so a token
// has exactly one written form.
bool Decode(std::string_view text, std::string& out) {
  // One character beyond a multiple of four carries six bits, too few for a byte, so no encoded
  // text has that length.
  if (text.size() % 4 == 1) return false;
  out.clear();
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = Sextet(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // The spare low bits must be the zeros Encode puts there: "_w" decodes to FF, while "_x" (49,
  // spare bits 0001) is refused.
  return count == 0 || (bits & ((1u << count) - 1)) == 0;
}

void RandomBytes(unsigned char* out, size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("the system gave no random bytes");
}

}  // namespace

SessionTokens::SessionTokens(std::string secret, std::chrono::seconds lifetime)
    : secret_(std::move(secret)), lifetime_(lifetime.count()) {
  if (secret_.empty()) throw std::invalid_argument("a session token secret must not be empty");
  // HMAC takes the key length as an int, and Mac casts to it; this check keeps that cast from
  // changing the value.
  if (secret_.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("the session token secret is too long");
}

SessionTokens SessionTokens::WithRandomSecret(std::chrono::seconds lifetime) {
  std::array<unsigned char, 32> key{};
  RandomBytes(key.data(), key.size());
  SessionTokens tokens(std::string(reinterpret_cast<const char*>(key.data()), key.size()), lifetime);
  // The token object holds its own copy of the key by now, so the stack copy can be wiped.
  OPENSSL_cleanse(key.data(), key.size());
  return tokens;
}

int64_t SessionTokens::NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string SessionTokens::Mac(std::string_view text) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size))
    throw std::runtime_error("HMAC-SHA256 failed");
  return std::string(reinterpret_cast<const char*>(mac), size);
}

std::string SessionTokens::Make(const std::string& userId, int64_t now) const {
  // The dot is not in the base64url alphabet, so an encoded id cannot contain one and Check can
  // split the token without doubt.
  std::string body = std::string(kVersion) + "." + Encode(userId) + "." + std::to_string(now + lifetime_);
  return body + "." + Encode(Mac(body));
}

SessionTokens::Verdict SessionTokens::Check(std::string_view token, int64_t now) const {
  using Kind = Verdict::Kind;
  if (token.empty() || token.size() > kMaxTokenBytes) return {Kind::Malformed, {}};
  // A missing dot carries npos through the later searches, so testing `last` covers all three. A
  // fourth dot is refused as well.
  size_t first = token.find('.');
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  size_t last = second == std::string_view::npos ? second : token.find('.', second + 1);
  if (last == std::string_view::npos || token.find('.', last + 1) != std::string_view::npos)
    return {Kind::Malformed, {}};
  std::string_view version = token.substr(0, first);
  std::string_view user = token.substr(first + 1, second - first - 1);
  std::string_view expiry = token.substr(second + 1, last - second - 1);
  std::string_view macText = token.substr(last + 1);
  if (version != kVersion || user.empty() || expiry.empty() || expiry.size() > 18 ||
      expiry.find_first_not_of("0123456789") != std::string_view::npos)
    return {Kind::Malformed, {}};

  std::string userId, given;
  if (!Decode(user, userId) || !Decode(macText, given)) return {Kind::Malformed, {}};
  // The MAC is taken over the received text as it stands, not over a rebuilt one, so changing a
  // single expiry digit ends in Forged.
  std::string expected = Mac(token.substr(0, last));
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
    return {Kind::Forged, {}};
  if (!NameRules::IsUserId(userId)) return {Kind::Malformed, {}};
  int64_t expires = 0;
  std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);  // at most 18 digits: fits
  // The expiry second itself is already too late: a token made at 1000 with a lifetime of 60 is
  // valid at 1059 and expired at 1060.
  if (expires <= now) return {Kind::Expired, {}};
  return {Kind::Valid, std::move(userId)};
}

std::string SessionTokens::NewGuestId() {
  std::array<unsigned char, 16> bytes{};
  RandomBytes(bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string id = "guest-";
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

}  // namespace server
