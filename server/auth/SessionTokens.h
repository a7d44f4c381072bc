#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// Signed session tokens: `v2.<base64url(userId)>.<expiry, unix seconds>.<generation>.<session
// id>.<base64url(mac)>`, the mac being HMAC-SHA256 of everything before the last dot. A token
// proves that this server (or one sharing its secret) bound the connection that got it to that
// user, until the expiry; it is a bearer secret, so it is never logged.
//
// A session is one sign-in (or one guest) and every token renewed from it: they share the
// session id (32 hex digits), so ending the session ends them all. The generation is the
// account's session generation when the session began; raising it in the store ends every
// session made before (a password change, a disable, "sign out everywhere"). Whether a
// session was ended is the store's to say, not the token's: the signature only proves it was
// made here. Tokens of the earlier `v1` form carry neither and are refused as malformed.
class SessionTokens {
 public:
  // Longer input is refused before any decoding: a token is about 120 characters.
  static constexpr size_t kMaxTokenBytes = 512;

  struct Verdict {
    enum class Kind { Valid, Malformed, Forged, Expired };
    Kind kind = Kind::Malformed;
    std::string userId;     // only when Valid
    std::string sessionId;  // only when Valid
    int64_t generation = 0;
    explicit operator bool() const { return kind == Kind::Valid; }
  };

  // `secret` is the HMAC key as it stands; it must not be empty (std::invalid_argument).
  SessionTokens(std::string secret, std::chrono::seconds lifetime);
  // A key of 32 random bytes: tokens then hold for this process only. Throws
  // std::runtime_error when the system has no randomness to give.
  static SessionTokens WithRandomSecret(std::chrono::seconds lifetime);

  // A token of the session `sessionId` (generation `generation`) for `userId` that expires
  // `lifetime` after `now` (unix seconds).
  std::string Make(const std::string& userId, const std::string& sessionId, int64_t generation, int64_t now) const;
  std::string Make(const std::string& userId, const std::string& sessionId, int64_t generation) const {
    return Make(userId, sessionId, generation, NowSeconds());
  }
  // A token of a new session of generation 0 (what tools and tests hand a client).
  std::string Make(const std::string& userId, int64_t now) const { return Make(userId, NewSessionId(), 0, now); }
  std::string Make(const std::string& userId) const { return Make(userId, NowSeconds()); }
  // Valid with the user id only for a well-formed token signed with this secret that expires
  // after `now`. The signature is compared in constant time.
  Verdict Check(std::string_view token, int64_t now) const;
  Verdict Check(std::string_view token) const { return Check(token, NowSeconds()); }

  // "guest-" and 32 random hex digits; throws std::runtime_error without randomness.
  static std::string NewGuestId();
  static bool IsGuestId(std::string_view userId) { return userId.substr(0, 6) == "guest-"; }
  // 32 random hex digits; throws std::runtime_error without randomness.
  static std::string NewSessionId();
  static bool IsSessionId(std::string_view text);
  std::chrono::seconds Lifetime() const { return std::chrono::seconds(lifetime_); }

  static int64_t NowSeconds();

 private:
  std::string Mac(std::string_view text) const;

  std::string secret_;
  int64_t lifetime_;
};

}  // namespace server
