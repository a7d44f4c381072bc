#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// Signed session tokens: `v1.<base64url(userId)>.<expiry, unix seconds>.<base64url(mac)>`, the
// mac being HMAC-SHA256 of everything before the last dot. A token proves that this server (or
// one sharing its secret) bound the connection that got it to that user, until the expiry; it
// is a bearer secret, so it is never logged.
class SessionTokens {
 public:
  // Longer input is refused before any decoding: a token is about 120 characters.
  static constexpr size_t kMaxTokenBytes = 512;

  struct Verdict {
    enum class Kind { Valid, Malformed, Forged, Expired };
    Kind kind = Kind::Malformed;
    std::string userId;  // only when Valid
    explicit operator bool() const { return kind == Kind::Valid; }
  };

  // `secret` is the HMAC key as it stands; it must not be empty (std::invalid_argument).
  SessionTokens(std::string secret, std::chrono::seconds lifetime);
  // A key of 32 random bytes: tokens then hold for this process only. Throws
  // std::runtime_error when the system has no randomness to give.
  static SessionTokens WithRandomSecret(std::chrono::seconds lifetime);

  // A token for `userId` that expires `lifetime` after `now` (unix seconds).
  std::string Make(const std::string& userId, int64_t now) const;
  std::string Make(const std::string& userId) const { return Make(userId, NowSeconds()); }
  // Valid with the user id only for a well-formed token signed with this secret that expires
  // after `now`. The signature is compared in constant time.
  Verdict Check(std::string_view token, int64_t now) const;
  Verdict Check(std::string_view token) const { return Check(token, NowSeconds()); }

  // "guest-" and 32 random hex digits; throws std::runtime_error without randomness.
  static std::string NewGuestId();
  static bool IsGuestId(std::string_view userId) { return userId.substr(0, 6) == "guest-"; }

  static int64_t NowSeconds();

 private:
  std::string Mac(std::string_view text) const;

  std::string secret_;
  int64_t lifetime_;
};

}  // namespace server
