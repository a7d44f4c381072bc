/*
 * Issues and checks signed session tokens without storing them. Make joins version, encoded user
 * id, expiry, generation and session id with dots and appends the encoded MAC of that text. Check
 * goes the other way in stages, shape first, then signature, then user id and expiry, and hands
 * out a token's contents only when all of them pass. The secret must be the same on both sides;
 * the lifetime matters only when a token is made.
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

// Part of the signed text. Changing it makes every token already handed out Malformed.
constexpr std::string_view kVersion = "v2";
// The most digits of an expiry or a generation: fits 64 bits.
constexpr size_t kMaxDigits = 18;
// A character's index is its 6-bit value, so the order must agree with Sextet. It has no '.',
// which leaves the dot free to separate the token's parts.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// base64url without padding.
std::string Encode(std::string_view bytes) {
  std::string out;
  // The rounded-up length: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t bits = 0;
  int count = 0;
  for (char byte : bytes) {
    // Old bits are never cleared, since only the low `count` bits are read. The cast keeps a byte
    // of 0x80 or more from being sign-extended over the bits before it.
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // Left-over bits are padded with zeros on the right. The single byte 0x01 gives 'A' and leaves
  // two bits, 01, which become 010000 = 16, 'Q': "AQ".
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
  // One character beyond a multiple of four holds 6 bits, too few for a byte, so Encode never
  // gives such a length.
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
  // The unused low bits must be zero. "AQ" decodes to 0x01 with 0000 left over; "AR" would give
  // the same byte but leaves 0001 and is refused.
  return count == 0 || (bits & ((1u << count) - 1)) == 0;
}

// Throws rather than return, so no key or id is ever built from bytes that were not filled in.
void RandomBytes(unsigned char* out, size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("the system gave no random bytes");
}

}  // namespace

SessionTokens::SessionTokens(std::string secret, std::chrono::seconds lifetime)
    : secret_(std::move(secret)), lifetime_(lifetime.count()) {
  // The checks read the member because the parameter has been moved from. The upper limit is there
  // because HMAC takes the key length as an int.
  if (secret_.empty()) throw std::invalid_argument("a session token secret must not be empty");
  if (secret_.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("the session token secret is too long");
}

SessionTokens SessionTokens::WithRandomSecret(std::chrono::seconds lifetime) {
  std::array<unsigned char, 32> key{};
  RandomBytes(key.data(), key.size());
  SessionTokens tokens(std::string(reinterpret_cast<const char*>(key.data()), key.size()), lifetime);
  // Wipes the local copy of the key; a plain memset on an array about to go out of scope could be
  // optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  return tokens;
}

int64_t SessionTokens::NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns the 32 raw bytes, which may include zeros, hence the string built with an explicit size.
std::string SessionTokens::Mac(std::string_view text) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size))
    throw std::runtime_error("HMAC-SHA256 failed");
  return std::string(reinterpret_cast<const char*>(mac), size);
}

// The user id is encoded, so a dot in it cannot shift the parts. It is not validated here, but
// Check refuses one that NameRules::IsUserId rejects. With `now` 1000 and a lifetime of 3600 the
// expiry part is "4600".
std::string SessionTokens::Make(const std::string& userId, const std::string& sessionId, int64_t generation,
                                int64_t now) const {
  if (!IsSessionId(sessionId)) throw std::invalid_argument("not a session id");
  if (generation < 0) throw std::invalid_argument("a session generation is not negative");
  std::string body = std::string(kVersion) + "." + Encode(userId) + "." + std::to_string(now + lifetime_) + "." +
                     std::to_string(generation) + "." + sessionId;
  return body + "." + Encode(Mac(body));
}

SessionTokens::Verdict SessionTokens::Check(std::string_view token, int64_t now) const {
  using Kind = Verdict::Kind;
  if (token.empty() || token.size() > kMaxTokenBytes) return {Kind::Malformed, {}, {}, 0};
  // Exactly six parts.
  std::string_view parts[6];
  size_t from = 0, count = 0;
  for (;;) {
    size_t dot = token.find('.', from);
    // Tested before the write, so a seventh part ends the check instead of running past the array.
    if (count == 6) return {Kind::Malformed, {}, {}, 0};
    parts[count++] = token.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (count != 6) return {Kind::Malformed, {}, {}, 0};
  // Plain digits only, no sign or space. The 18-digit limit stays below 2^63, which is why the
  // from_chars results below need no check.
  auto number = [](std::string_view text) {
    return !text.empty() && text.size() <= kMaxDigits && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view version = parts[0], user = parts[1], expiry = parts[2], generation = parts[3],
                         session = parts[4], macText = parts[5];
  if (version != kVersion || user.empty() || !number(expiry) || !number(generation) || !IsSessionId(session))
    return {Kind::Malformed, {}, {}, 0};

  std::string userId, given;
  if (!Decode(user, userId) || !Decode(macText, given)) return {Kind::Malformed, {}, {}, 0};
  // The MAC is taken over the token's own characters, less the last part and its dot, not over a
  // text rebuilt from the parts.
  std::string expected = Mac(token.substr(0, token.size() - macText.size() - 1));
  // Sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both. An empty
  // MAC part decodes to nothing and ends here as Forged.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
    return {Kind::Forged, {}, {}, 0};
  if (!NameRules::IsUserId(userId)) return {Kind::Malformed, {}, {}, 0};
  int64_t expires = 0, gen = 0;
  std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);  // at most 18 digits: fits
  std::from_chars(generation.data(), generation.data() + generation.size(), gen);
  // The expiry second itself is already too late: "4600" is valid at 4599 and expired at 4600.
  // Expired is reported only for a token whose signature matched.
  if (expires <= now) return {Kind::Expired, {}, {}, 0};
  return {Kind::Valid, std::move(userId), std::string(session), gen};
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

// The digits must stay lower case and 32 long, or IsSessionId would refuse the id and Make would
// throw.
std::string SessionTokens::NewSessionId() {
  std::array<unsigned char, 16> bytes{};
  RandomBytes(bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

bool SessionTokens::IsSessionId(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace server
