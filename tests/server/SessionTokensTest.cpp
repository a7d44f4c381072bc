// Session tokens: what they bind, and every way a token that the server did not make, or made
// too long ago, is refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/auth/SessionTokens.h"
#include "server/rooms/NameRules.h"

namespace {

using server::SessionTokens;
using Kind = SessionTokens::Verdict::Kind;
using namespace std::chrono_literals;

// A fixed time handed to Make and Check, so the results do not hang on the clock. With the 3600 s
// lifetime the expiry is 1700003600, the number written out in the malformed cases.
constexpr int64_t kNow = 1'700'000'000;
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// Keeps empty parts and adds whatever follows the last dot, so n dots give n + 1 parts: "a..b"
// becomes "a", "" and "b".
std::vector<std::string> Parts(const std::string& token) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t dot; (dot = token.find('.', from)) != std::string::npos; from = dot + 1)
    parts.push_back(token.substr(from, dot - from));
  parts.push_back(token.substr(from));
  return parts;
}

// Undoes Parts as long as the first part is not empty: the dot is left out while the output is
// still empty. Later parts may be blank and keep their dots.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ".") + p;
  return out;
}

TEST(SessionTokens, AGoodTokenNamesItsUserUntilItExpires) {
  SessionTokens tokens(kSecret, 3600s);
  const std::string session = SessionTokens::NewSessionId();
  std::string token = tokens.Make("alice@x.org", session, 7, kNow);
  ASSERT_EQ(Parts(token).size(), 6u) << token;
  EXPECT_EQ(Parts(token)[0], "v2");
  EXPECT_EQ(Parts(token)[2], std::to_string(kNow + 3600));
  EXPECT_EQ(Parts(token)[3], "7");
  EXPECT_EQ(Parts(token)[4], session);
  EXPECT_EQ(token.find_first_of("=+/ "), std::string::npos) << "base64url without padding: " << token;

  auto verdict = tokens.Check(token, kNow);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict.userId, "alice@x.org");
  EXPECT_EQ(verdict.sessionId, session);
  EXPECT_EQ(verdict.generation, 7);
  // The expiry second itself is already outside the lifetime: 3599 seconds after kNow the token
  // passes, at 3600 it is Expired, and the verdict then carries no user id.
  EXPECT_TRUE(tokens.Check(token, kNow + 3599));
  EXPECT_EQ(tokens.Check(token, kNow + 3600).kind, Kind::Expired);
  EXPECT_TRUE(tokens.Check(token, kNow + 3600).userId.empty());
  // The same secret after a restart (the configured key) accepts it too.
  EXPECT_TRUE(SessionTokens(kSecret, 60s).Check(token, kNow));
}

TEST(SessionTokens, AnythingChangedOrSignedWithAnotherKeyIsForged) {
  SessionTokens tokens(kSecret, 3600s);
  auto alice = Parts(tokens.Make("alice", kNow));
  auto bob = Parts(tokens.Make("bob", kNow));
  struct Case {
    const char* name;
    std::string token;
  };
  // Works on a fresh copy of alice's parts each time, so every case differs from a good token in
  // one part only.
  auto with = [&](size_t index, std::string value) {
    auto parts = alice;
    parts[index] = std::move(value);
    return Join(parts);
  };
  std::string flipped = alice[5];
  // Picks a letter sure to differ, since writing 'A' over an 'A' would leave the token valid. The
  // first character is used because all its bits belong to the signature, while the last one of a
  // base64url text can hold spare bits.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  // These tokens keep a readable shape, so they must come out as Forged and not Malformed. That
  // holds for the shortened signature too: 40 characters are still proper base64url, for 30 bytes.
  const Case cases[] = {
      {"another user's id under alice's signature", with(1, bob[1])},
      {"a later expiry", with(2, std::to_string(kNow + 999999))},
      {"a later generation (one that survives the account's sign-out everywhere)", with(3, "8")},
      {"another session's id (one nobody ended)", with(4, bob[4])},
      {"one signature character changed", with(5, flipped)},
      {"a shortened signature", with(5, alice[5].substr(0, 40))},
      {"another secret", SessionTokens("another-secret-of-thirty-two-ch!", 3600s).Make("alice", kNow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verdict = tokens.Check(c.token, kNow);
    EXPECT_FALSE(verdict);
    EXPECT_EQ(verdict.kind, Kind::Forged) << c.token;
    EXPECT_TRUE(verdict.userId.empty());
  }
  // Two servers with keys of their own never take each other's tokens.
  auto a = SessionTokens::WithRandomSecret(3600s);
  // The check of a's token by a itself comes first, to show that b refuses it because of the key
  // and not because the token is bad.
  auto b = SessionTokens::WithRandomSecret(3600s);
  EXPECT_TRUE(a.Check(a.Make("alice", kNow), kNow));
  EXPECT_EQ(b.Check(a.Make("alice", kNow), kNow).kind, Kind::Forged);
}

TEST(SessionTokens, GarbageShapesAndOverLongInputAreMalformed) {
  SessionTokens tokens(kSecret, 3600s);
  auto good = Parts(tokens.Make("alice", kNow));
  auto with = [&](size_t index, std::string value) {
    auto parts = good;
    parts[index] = std::move(value);
    return Join(parts);
  };
  // Several entries sit just beside a valid value. "17000036OO" ends in two letters O, not zeros.
  // The 19-digit numbers would still fit in an int64_t, so they must be refused for their length
  // and not for overflow. The session id is tried both cut to 31 characters and with one added.
  const std::string cases[] = {
      "",
      "v1",
      "v1.YWxpY2U.1700003600",
      // The form before sessions: refused, so every token made before the upgrade is ended.
      "v1.YWxpY2U.1700003600.ICE0pXqkSPaTZ8HXTxgm5BeyJdnxo0xJ9l5pAmkn7Gs",
      Join(good) + ".extra",
      with(0, "v1"),
      with(0, "v3"),
      with(1, ""),
      with(2, ""),
      with(2, "-1700003600"),
      with(2, "17000036OO"),
      with(2, "1234567890123456789"),  // more digits than any expiry
      with(1, "YWxpY2U="),             // padding
      with(1, "YWx pY2U"),
      with(3, ""),
      with(3, "-1"),
      with(3, "1234567890123456789"),
      with(4, ""),
      with(4, good[4].substr(0, 31)),
      with(4, good[4] + "0"),
      with(4, "0123456789ABCDEF0123456789abcdef"),  // one spelling only: lower-case hex
      with(5, good[5] + "="),
      with(5, good[5].substr(0, 42) + "!"),
      std::string(SessionTokens::kMaxTokenBytes + 1, 'a'),
      Join(good) + std::string(SessionTokens::kMaxTokenBytes, 'A'),
      std::string("v2.\xC3\xA9.1700003600.0.") + good[4] + "." + good[5],
      tokens.Make("has space", kNow),  // signed, but not an id the server would bind
      tokens.Make(std::string(65, 'u'), kNow),
  };
  for (const std::string& token : cases) {
    auto verdict = tokens.Check(token, kNow);
    // The exact kind matters: many of these would also fail the signature check, and Forged would
    // hide that the shape was let through. The text is cut to 120 characters because some tokens
    // exceed kMaxTokenBytes.
    EXPECT_EQ(verdict.kind, Kind::Malformed) << token.substr(0, 120);
    EXPECT_TRUE(verdict.userId.empty());
  }
}

TEST(SessionTokens, GuestIdsAreRandomHexUnderTheUserIdRules) {
  std::string a = SessionTokens::NewGuestId(), b = SessionTokens::NewGuestId();
  EXPECT_NE(a, b);
  // Six characters of "guest-" and 32 hex digits. The hex search below starts at index 6 because
  // the prefix has letters that are not hex.
  EXPECT_EQ(a.size(), 38u);
  EXPECT_EQ(a.rfind("guest-", 0), 0u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 6), std::string::npos) << a;
  EXPECT_TRUE(server::NameRules::IsUserId(a));
  EXPECT_TRUE(SessionTokens::IsGuestId(a));
  // The prefix counts only with its dash and at the very start: "guest" lacks the dash, and
  // "alice-guest-1" has the prefix in the middle.
  EXPECT_FALSE(SessionTokens::IsGuestId("guest"));
  EXPECT_FALSE(SessionTokens::IsGuestId("alice-guest-1"));
  EXPECT_THROW(SessionTokens("", 60s), std::invalid_argument);
}

}  // namespace
