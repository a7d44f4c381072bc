/*
 * Answers the game client's account requests from the store. A web RPC enters at WebRpc as a JSON
 * envelope, has its session checked, is looked up in a table and comes back as a Reply wrapped in
 * the answer; the form-based calls near the end build their own JSON instead. Handlers take the
 * acting user from the authenticated caller and use an id in the request only to refuse a
 * mismatch. Accounts, gold and sessions live in the store, while the object holds configuration
 * and the sign-in throttle. A handler changes the connection's session through Reply's bindUser,
 * bindGeneration and ended, which WebRpc hands to its own caller.
 */
#include "server/backend/Backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "server/auth/SessionTokens.h"
#include "server/backend/AccountCodes.h"
#include "server/backend/Countries.h"
#include "server/backend/Pictures.h"

namespace server::backend {
namespace {

using store::StoreError;

// The operation names the client sends.
namespace op {
// Spelled in lower case because WebRpc compares them with the lowered method name. Both must also
// stay equal to their keys in the operation table, or the request would lose its exemption from
// the general session check.
constexpr const char* kSignIn = "createuserprofile";
constexpr const char* kUserData = "getuserdata";
}  // namespace op

// A text field of a request's Data. Numbers are taken as their text, since some clients send
// amounts as numbers; anything else reads as absent.
std::string Field(const Json& data, const char* name) {
  // WebRpc passes an empty text when a request has no Data, so a non-object simply has no fields.
  // Names are matched by exact case, which is why handlers ask for "UserId", "userId" or "UserID"
  // as their operation's clients spell it.
  if (!data.is_object()) return "";
  auto it = data.find(name);
  if (it == data.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Only integers are turned into text: 500 reads as "500", while 500.0, true and null read as
  // absent.
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return "";
}

// Reads a decimal integer that must fill the whole text: "500" gives 500, while "", "500a", "
// 500", "+500" and a number beyond 64 bits give nothing. A minus sign is accepted, so callers that
// need an amount also test for a value above zero.
std::optional<int64_t> WholeNumber(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Text(int64_t n) { return std::to_string(n); }

// Lowers ASCII letters only, independent of the locale. Bytes of multi-byte UTF-8 characters are
// outside A to Z and pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Formats seconds since the epoch as UTC. A result that does not fit the 64 bytes makes strftime
// return 0 and so yields an empty text; a longer format needs a larger buffer.
std::string UtcText(int64_t unix, const char* format) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[64];
  size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

// What a store failure tells a player: never the store's own words, which may name tables.
std::string Sorry(const StoreError& e) {
  switch (e.code) {
    case StoreError::Code::NotFound:
      return "Not found";
    case StoreError::Code::InsufficientGold:
      return "Not enough gold";
    case StoreError::Code::Invalid:
      return "Invalid request";
    case StoreError::Code::Conflict:
      return "Already done";
    default:
      return "The server is busy, try again";
  }
}

// A player's display name: 1 to 20 characters (UTF-8 code points), no control characters.
bool IsGoodName(const std::string& name) {
  // The byte limit is 20 code points of at most 4 bytes each, so longer input is dropped before it
  // is scanned.
  if (name.empty() || name.size() > 80) return false;
  size_t points = 0;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
    // Counts each byte that does not continue a character. A two-byte letter such as 0xC3 0xA9
    // counts once, because the top bits of its second byte are 10. The cast to unsigned above
    // matters: with a signed char such bytes would be negative and fail as control characters.
    if ((c & 0xC0) != 0x80) ++points;
  }
  return points <= 20;
}

// Six digits a player reads out to a partner.
std::string NewShareCode() {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure. The exception ends in WebRpc's catch and becomes a refusal.
  if (sodium_init() < 0) throw std::runtime_error("no randomness for a share code");
  // The draw is 0 to 899999, so the code runs from 100000 to 999999 and has six digits without a
  // leading zero. Nothing here makes it unique; TeamUpRoom draws again when the store reports a
  // conflict.
  std::string code = std::to_string(100000 + randombytes_uniform(900000));
  return code;
}

// Measures bytes, not characters. Only a new password is held to it; SignIn compares whatever was
// sent with the stored hash.
bool IsGoodPassword(const std::string& password) { return password.size() >= 4 && password.size() <= 16; }

// The refusal of a withdrawal the balance covers but its withdrawable part does not.
std::string NotWithdrawable(const store::Account& account) {
  return "Not enough gold to withdraw: " + Text(account.Withdrawable()) + " of your " + Text(account.gold) +
         " gold can be withdrawn (bonus gold stays in the game)";
}

}  // namespace

// A connection without any user id counts as a guest too, so code that needs a real id must still
// test for an empty one.
bool Caller::IsGuest() const { return userId.empty() || SessionTokens::IsGuestId(userId); }

// parts.store is dereferenced here and must not be null. Countries, pictures, rooms and pusher may
// be null, and their uses below test for that and answer with blanks, zeros or a refusal. Without
// a clock in parts the real time is used; passing one lets cooldowns and dates be driven from
// outside.
Backend::Backend(Parts parts)
    : store_(*parts.store),
      ledger_(*parts.store),
      config_(std::move(parts.config)),
      countries_(std::move(parts.countries)),
      pictures_(std::move(parts.pictures)),
      rooms_(std::move(parts.rooms)),
      pusher_(std::move(parts.pusher)),
      publicUrl_(std::move(parts.publicUrl)),
      now_(parts.now ? std::move(parts.now) : Clock([] { return SessionTokens::NowSeconds(); })),
      passwordCost_(parts.passwordCost),
      sessionTtlS_(parts.sessionTtlS),
      throttle_(parts.throttle) {}

Backend::~Backend() = default;

// An empty path stays empty, so a player without a picture is not given the bare server address as
// one.
std::string Backend::PictureUrl(const std::string& path) const { return path.empty() ? "" : publicUrl_ + path; }

// --- the envelope ----------------------------------------------------------------------------

Backend::RpcOutcome Backend::WebRpc(const std::string& name, const std::string& body, const Caller& caller) {
  // With exceptions off, malformed text yields a discarded value instead of a throw. The test
  // below catches that, and also valid JSON that is not an object.
  Json request = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  Reply reply;
  std::string method = name;
  if (request.is_discarded() || !request.is_object()) {
    reply = Reply::Refused("The request is not a JSON object");
  } else {
    // The envelope may leave Method out, in which case the name the request was sent under is
    // used. The answer repeats Method in the client's own spelling, while comparison and lookup
    // use lower case.
    auto m = request.find("Method");
    if (m != request.end() && m->is_string()) method = m->get<std::string>();
    // Missing Data is treated as an empty text, which the check below lets through, so operations
    // without arguments need not send it. `none` must outlive `d`, which may refer to it.
    auto data = request.find("Data");
    const Json none = "";
    const Json& d = data == request.end() ? none : *data;
    // Both names have to agree apart from case. Otherwise the body could run one operation while
    // the transport and the error log knew the request as another.
    if (Lower(method) != Lower(name)) {
      reply = Reply::Refused("The request names another operation than it was sent as");
    } else if (!d.is_object() && !(d.is_string() && d.get<std::string>().empty())) {
      reply = Reply::Refused("The request's Data must be an object of texts");
    } else {
      try {
        // A profile refresh, the busiest request, reads its session in its own one statement;
        // a sign-in needs no session (the password proves it, and it starts a new one).
        const bool checksItself = Lower(method) == op::kUserData || Lower(method) == op::kSignIn;
        auto live = checksItself ? store::Result<bool>(true) : SessionLive(caller);
        // A store that cannot tell whether the session is live refuses the request; it does not
        // let it pass. An ended session is a separate case, because its answer also unbinds the
        // connection.
        if (!live) {
          reply = Reply::Refused(Sorry(live.error()));
        } else if (!*live) {
          reply = SessionEnded();
        } else {
          reply = Operation(Lower(method), d, caller);
        }
      } catch (const std::exception& e) {
        // The exception's words go to the log only. The player gets a general text, as with Sorry.
        spdlog::error("web RPC {} failed: {}", name, e.what());
        reply = Reply::Refused("The server could not do that, try again");
      }
    }
  }
  Json answer = {{"Status", reply.status},
                 {"Message", reply.message},
                 {"Method", method},
                 {"ActionCode", 0},
                 {"Data", reply.data}};
  // Bytes that are not valid UTF-8, for instance in a Method echoed back, are replaced when the
  // answer is written. The default handler would throw, and this line is outside the try block.
  return {answer.dump(-1, ' ', false, Json::error_handler_t::replace), reply.bindUser, reply.bindGeneration,
          reply.ended};
}

// An ended session (a logout, a new password, a sign-out everywhere) keeps no right: the
// connection is told to sign in again and acts for a fresh guest from now on.
Reply Backend::SessionEnded() {
  // The text "Logout" alone does not unbind anything: UserData also sends it to a replaced device
  // and leaves the binding alone. Setting bindUser to the empty text is what takes the account
  // from the connection.
  Reply reply = Reply::Refused("Logout");
  reply.bindUser = "";
  return reply;
}

// Tells whether the caller's session still stands. A caller without a session or user id has
// nothing that could have ended and passes. A store failure is returned as an error, so callers
// can tell "ended" from "unknown".
store::Result<bool> Backend::SessionLive(const Caller& caller) {
  if (caller.sessionId.empty() || caller.userId.empty()) return true;
  auto standing = store_.SessionStandingOf(caller.userId, caller.sessionId);
  if (!standing) return standing.error();
  return standing->Live(caller.generation);
}

// Does nothing without a pusher. Open connections are then not told, and the session is refused at
// its next request that checks the store.
void Backend::EndLiveSessions(const SessionEnd& end) {
  if (pusher_) pusher_->EndSessions(end);
}

// Nested in Backend so that its lambdas may call the private handlers. They capture nothing, which
// lets them convert to the plain function pointer of Handler.
struct Backend::Operations {
  using Handler = Reply (*)(Backend&, const Json&, const Caller&);
  // Built once, on first use, and only read afterwards, so concurrent requests can share it. Keys
  // must be lower case, because Operation receives the lowered name, and must keep the client's
  // spelling, odd ones such as "challangefriend" and "team-up-presense" included.
  static const std::unordered_map<std::string, Handler>& Table() {
    static const std::unordered_map<std::string, Handler> table = {
        {"createuserprofile", [](Backend& b, const Json& d, const Caller& c) { return b.SignIn(d, c); }},
        {"getuserdata", [](Backend& b, const Json& d, const Caller& c) { return b.UserData(d, c); }},
        {"getcountrylist", [](Backend& b, const Json&, const Caller&) { return b.CountryList(); }},
        {"countryupdate", [](Backend& b, const Json& d, const Caller& c) { return b.CountryUpdate(d, c); }},
        {"getavatarimage", [](Backend& b, const Json&, const Caller&) { return b.AvatarImages(); }},
        {"updateuserdata", [](Backend& b, const Json& d, const Caller& c) { return b.UpdateUserData(d, c); }},
        {"videobonusgold", [](Backend& b, const Json&, const Caller&) { return b.VideoBonusGold(); }},
        {"facebookfriendlist", [](Backend& b, const Json& d, const Caller& c) { return b.FacebookFriends(d, c); }},
        {"buddylist", [](Backend& b, const Json& d, const Caller& c) { return b.BuddyList(d, c); }},
        {"buddyplayerdetails", [](Backend& b, const Json& d, const Caller& c) { return b.BuddyDetails(d, c); }},
        {"addbuddy", [](Backend& b, const Json& d, const Caller& c) { return b.ChangeBuddy(d, c, true); }},
        {"removebuddy", [](Backend& b, const Json& d, const Caller& c) { return b.ChangeBuddy(d, c, false); }},
        {"challangefriend", [](Backend& b, const Json& d, const Caller& c) { return b.ChallengeFriend(d, c); }},
        {"betlist", [](Backend& b, const Json& d, const Caller&) { return b.BetList(d); }},
        {"redeemreffercode", [](Backend& b, const Json& d, const Caller& c) { return b.RedeemReferral(d, c); }},
        {"leagueplayers", [](Backend& b, const Json&, const Caller& c) { return b.LeaguePlayers(c); }},
        {"redeemvideobonus", [](Backend& b, const Json& d, const Caller& c) { return b.RedeemVideoBonus(d, c); }},
        {"team-up-room", [](Backend& b, const Json& d, const Caller& c) { return b.TeamUpRoom(d, c); }},
        {"team-up-presense", [](Backend& b, const Json& d, const Caller& c) { return b.TeamUpPresence(d, c); }},
        {"goldwithdrawalrequest", [](Backend& b, const Json& d, const Caller& c) { return b.Withdrawal(d, c); }},
        {"getroomname", [](Backend& b, const Json& d, const Caller& c) { return b.RoomName(d, c); }},
        {"logout", [](Backend& b, const Json& d, const Caller& c) { return b.Logout(d, c); }},
        {"changepassword", [](Backend& b, const Json& d, const Caller& c) { return b.ChangePassword(d, c); }},
        {"getagentnumber", [](Backend& b, const Json& d, const Caller& c) { return b.AgentNumber(d, c); }},
    };
    return table;
  }
};

// Expects a name already in lower case. Session checks have been made by WebRpc before this point,
// except for the two operations it exempts.
Reply Backend::Operation(const std::string& method, const Json& data, const Caller& caller) {
  const auto& table = Operations::Table();
  auto it = table.find(method);
  if (it == table.end()) return Reply::Refused("Unknown operation");
  return it->second(*this, data, caller);
}

namespace {

// A request names the account it is about; only the caller's own is allowed (an empty name means
// the caller's).
std::optional<std::string> NotTheCaller(const Json& data, const char* field, const Caller& caller) {
  // Returns the refusal, or nothing when the request may go on. For caller "u1" an absent field or
  // "u1" passes and "u2" is refused; a caller without an id is refused whatever the field says.
  const std::string claimed = Field(data, field);
  if (caller.userId.empty() || (!claimed.empty() && claimed != caller.userId))
    return std::string("You can only do this for your own account");
  return std::nullopt;
}

// Rounds up to whole seconds so the player is not told to come back too early: 1 ms gives 1, 1500
// ms gives 2 and 2000 ms gives 2.
std::string TooManyAttempts(std::chrono::milliseconds wait) {
  return "Too many attempts: try again in " + Text((wait.count() + 999) / 1000) + " seconds";
}

}  // namespace

// The common first step of handlers that need the caller's account. On failure `refusal` holds the
// words for the player, and callers send those rather than the returned error; on success it is
// left untouched.
store::Result<store::Account> Backend::OwnAccount(const Json& data, const char* field, const Caller& caller,
                                                  std::string& refusal) {
  if (auto wrong = NotTheCaller(data, field, caller)) {
    refusal = *wrong;
    return StoreError{StoreError::Code::Invalid, refusal};
  }
  auto account = store_.FindAccount(caller.userId);
  if (!account) {
    // A guest id has no account until ManageUser registers it, so a guest is asked to sign in.
    // Anyone else hears the store failure in Sorry's words.
    refusal = caller.IsGuest() ? "Sign in first" : Sorry(account.error());
    return account.error();
  }
  if (account->disabled) {
    refusal = "Deactive Account";
    return StoreError{StoreError::Code::Invalid, refusal};
  }
  return account;
}

// --- statistics --------------------------------------------------------------------------------

store::Result<Backend::Standing> Backend::StandingOf(const std::string& userId) {
  auto account = store_.FindAccount(userId);
  if (!account) return account.error();
  return StandingFrom(*account);
}

// For callers that already hold the account, so it is not read a second time. UserData goes one
// further and passes the statistics from its snapshot to the overload below, which reads nothing.
store::Result<Backend::Standing> Backend::StandingFrom(const store::Account& account) {
  auto stats = store_.StatsOf(account.userId);
  if (!stats) return stats.error();
  return StandingFrom(account, *stats);
}

// Works out level, league and win rate from the counters; none of them is stored. The level is
// whole tens of matches plus one: 9 matches give level 1, 10 give 2 and 25 give 3.
Backend::Standing Backend::StandingFrom(const store::Account& account, const store::PlayerStats& stats) {
  Standing s{account, stats, "", "", ""};
  // Ten matches a level; the league follows what a player has won in all.
  s.level = Text(1 + stats.gamesPlayed / 10);
  // Each league begins exactly at its bound: 9999 is Bronze, 10000 Silver, 50000 Gold and 200000
  // Platinum. The highest bound has to be tested first, since larger earnings satisfy the lower
  // ones too.
  const int64_t earned = stats.totalEarning;
  s.league = earned >= 200000 ? "Platinum" : earned >= 50000 ? "Gold" : earned >= 10000 ? "Silver" : "Bronze";
  // Multiplying before dividing keeps the percentage in whole numbers: 2 wins of 3 give 200 / 3 =
  // 66. The test for zero keeps a new player from dividing by zero.
  s.winRate = stats.gamesPlayed > 0 ? Text(stats.gamesWon * 100 / stats.gamesPlayed) : "0";
  return s;
}

// An unknown id, or a server without a country list, gives the id back with an empty name and
// flag. Profiles can therefore use the result without a check.
Json Backend::CountryOf(const std::string& countryId) const {
  const Country* country = countries_ ? countries_->Find(countryId) : nullptr;
  if (!country) return {{"CountryId", countryId}, {"CountryName", ""}, {"CountryFlag", ""}};
  std::string flag = pictures_ ? pictures_->FlagPath(country->alpha2) : "";
  return {{"CountryId", country->id}, {"CountryName", country->name}, {"CountryFlag", PictureUrl(flag)}};
}

// Builds the long profile for SignIn and ManageUser. When the statistics cannot be read the
// profile is still sent, with a new player's values: level 1, Bronze and zero counters.
Json Backend::ProfileOf(const store::Account& account) {
  auto standing = StandingOf(account.userId);
  const store::PlayerStats stats = standing ? standing->stats : store::PlayerStats{};
  Json country = CountryOf(account.countryId);
  // Device and position fields stay empty here, and the callers fill in what the request sent.
  // Some counters travel as text and others as numbers (gamesWon against totalEarning); these
  // types are part of the answer's shape.
  return Json{{"facebookid", account.facebookId},
              {"userId", account.userId},
              {"countryId", account.countryId},
              {"countryName", country["CountryName"]},
              {"countryFlag", country["CountryFlag"]},
              {"userName", account.name},
              {"registerType", account.registerType},
              {"emailId", account.email.value_or("")},
              {"photo", PictureUrl(account.avatarPath)},
              {"deviceId", ""},
              {"deviceType", ""},
              {"isActive", !account.disabled},
              {"status", true},
              {"msg", "RegistrationOrUpdate"},
              {"createDate", UtcText(account.createdAt, "%Y/%m/%d %H:%M:%S")},
              {"devicetoken", ""},
              {"level", standing ? standing->level : "1"},
              {"totalEarning", stats.totalEarning},
              {"currentGold", account.gold},
              {"playerId", account.playerId.value_or("")},
              {"refferCode", account.referralCode.value_or("")},
              {"league", standing ? standing->league : "Bronze"},
              {"gamesWon", Text(stats.gamesWon)},
              {"WinRate", standing ? standing->winRate : "0"},
              {"player2Win", Text(stats.twoPlayerWins)},
              {"player4Win", Text(stats.fourPlayerWins)},
              {"latitude", ""},
              {"longitude", ""},
              {"fbFriends", ""},
              {"isReffered", ""},
              {"gamePlayed", Text(stats.gamesPlayed)},
              {"OnlinePlayers", rooms_ ? rooms_->OnlinePlayers() : 0},
              {"OnlineTables", rooms_ ? rooms_->OnlineTables() : 0},
              // The password never leaves the server: a change is checked here, against the hash.
              {"Password", ""},
              {"PrivateTableWin", Text(stats.privateTableWins)},
              {"DrawGame", stats.draws}};
}

// Shows one player as seen by another. The yes and no fields are the texts "true" and "false", not
// JSON booleans.
Json Backend::PlayerDetails(const Standing& s, const std::string& viewerId) {
  Json country = CountryOf(s.account.countryId);
  // A lookup that fails counts as not being buddies. The viewer's own profile is never offered as
  // a buddy, whatever the lookup says.
  auto buddies = store_.AreBuddies(viewerId, s.account.userId);
  const bool direct = buddies && *buddies;
  return Json{{"player2Win", Text(s.stats.twoPlayerWins)},
              {"winRate", s.winRate},
              {"countryName", country["CountryName"]},
              {"countryFlag", country["CountryFlag"]},
              {"isCanBuddy", (!direct && viewerId != s.account.userId) ? "true" : "false"},
              {"isDirectBuddy", direct ? "true" : "false"},
              {"userName", s.account.name},
              {"level", s.level},
              {"totalEarning", Text(s.stats.totalEarning)},
              {"gold", Text(s.account.gold)},
              {"playerId", s.account.playerId.value_or("")},
              {"league", s.league},
              {"gamesWon", Text(s.stats.gamesWon)},
              {"player4Win", Text(s.stats.fourPlayerWins)}};
}

// --- sign-in and the account -------------------------------------------------------------------

Reply Backend::SignIn(const Json& data, const Caller& caller) {
  // The order of the steps below matters: find the account, reserve an attempt, check the
  // password, read the generation, record the device, and only then bind the connection. Any
  // refusal on the way leaves the connection with the user it had.
  const std::string email = Field(data, "emailid");
  const std::string password = Field(data, "password");
  const std::string deviceId = Field(data, "deviceId");
  if (email.empty() || password.empty()) return Reply::Refused("Invalid Login");
  // The device id is required because it is part of the throttle's source and is what UserData
  // later compares with the latest sign-in.
  if (deviceId.empty() || deviceId.size() > 128) return Reply::Refused("Failed");
  // Attempts are counted under the lowered address, so changing the case of letters does not start
  // a new count.
  const std::string accountKey = Lower(email);
  const auto now = SignInThrottle::Clock::now();
  auto account = store_.FindAccountByEmail(email);
  // An unknown address goes on, so that its attempt is counted below. Any other store failure
  // stops here, before an attempt is used up.
  if (!account && account.error().code != StoreError::Code::NotFound) return Reply::Refused("Failed");
  // The device of the account's latest sign-in is a known source on every node sharing the
  // store: the owner signs in from it however hard someone else guesses.
  SignInThrottle::Source source{caller.address, deviceId, false};
  if (account) {
    auto device = store_.SignedInDevice(account->userId);
    // Known means three things at once: the read worked, a sign-in is on record, and its device is
    // this one. A failed read therefore makes the source an unknown one.
    source.knownDevice = device && *device && (*device)->deviceId == deviceId;
  }
  // Reserved before anything is checked, so racing attempts never pass more than the limit;
  // unknown addresses count too, or probing them would be free.
  const SignInThrottle::Ticket ticket = throttle_.Reserve(accountKey, source, now);
  // Refused before the password is hashed, so attempts over the limit do not cost a hash
  // computation each.
  if (!ticket.Granted()) return Reply::Refused(TooManyAttempts(ticket.wait));
  if (!account) return Reply::Refused("No Account Found");
  if (account->disabled) return Reply::Refused("Deactive Account");
  if (!account->passwordHash || !passwords::Verify(password, *account->passwordHash))
    return Reply::Refused("Invalid Login");
  // Only this call reports success to the throttle. Every return between the reservation and this
  // line leaves the attempt counted as it was reserved.
  throttle_.Succeeded(accountKey, source, ticket);
  // The new session starts at the account's current generation.
  auto standing = store_.SessionStandingOf(account->userId, "");
  if (!standing) return Reply::Refused("Failed");
  // The plain password is at hand only during a sign-in, so this is where a hash made at another
  // cost is renewed. A failure is ignored because the old hash still works, and endSessions is not
  // set, so other sessions are untouched.
  if (passwords::NeedsRehash(*account->passwordHash, passwordCost_)) {
    if (auto rehashed = passwords::Hash(password, passwordCost_)) {
      store::AccountUpdate update;
      update.passwordHash = *rehashed;
      (void)store_.UpdateAccount(account->userId, update);
    }
  }
  // Has to be read before RecordSignIn makes this device the latest one. Afterwards the device
  // being replaced could no longer be told from the new one.
  auto previous = store_.SignedInDevice(account->userId);
  store::DeviceSignIn device{account->userId, deviceId, Field(data, "deviceType"), Field(data, "devicetoken"), Now()};
  // Without this record the sign-in cannot stand: UserData compares the device with the recorded
  // one and would answer "Logout" at the first refresh.
  if (auto recorded = store_.RecordSignIn(device); !recorded) return Reply::Refused("Failed");
  // The other device is told at once; its next profile refresh also answers "Logout". The push
  // goes out before this connection is bound to the account, so it reaches only the others.
  if (pusher_ && previous && *previous && (*previous)->deviceId != deviceId) {
    // The push carries the same envelope as an RPC answer, written out as text inside the
    // "jsondata" field, so the receiver parses JSON twice.
    Json envelope = {{"Status", true}, {"Message", "Logout"}, {"Method", "logout"}, {"ActionCode", 0},
                     {"Data", {{"Msg", "You have logged in from other device"}}}};
    pusher_->Push(account->userId, Json{{"jsondata", envelope.dump()}});
  }
  Json profile = ProfileOf(*account);
  profile["deviceId"] = deviceId;
  profile["deviceType"] = device.deviceType;
  profile["devicetoken"] = device.deviceToken;
  profile["latitude"] = Field(data, "latitude");
  profile["longitude"] = Field(data, "longitude");
  Reply reply = Reply::Ok(std::move(profile));
  // Binding and generation go together: later requests on this connection act for this account and
  // are checked against the generation read above.
  reply.bindUser = account->userId;
  reply.bindGeneration = standing->generation;
  // Only the first eight characters of the device id are logged, enough to tell devices apart
  // without writing the whole id.
  spdlog::info("sign-in of {} from device {}", account->userId, deviceId.substr(0, 8));
  return reply;
}

// WebRpc leaves the session check of this operation to this method, so the checks after the
// snapshot must stay. Without them an ended session could go on refreshing.
Reply Backend::UserData(const Json& data, const Caller& caller) {
  if (auto wrong = NotTheCaller(data, "UserId", caller)) return Reply::Refused(*wrong);
  // The busiest request (every player refreshes every few seconds): one read of one statement.
  const bool inSession = !caller.sessionId.empty() && !caller.userId.empty();
  // With a session id the snapshot also brings the session's standing; without one there is none
  // to judge and that check below is passed over.
  auto snapshot = inSession ? store_.Snapshot(caller.userId, caller.sessionId) : store_.Snapshot(caller.userId);
  if (!snapshot) {
    if (snapshot.error().code == StoreError::Code::NotFound && caller.IsGuest()) {
      // No account to join the session to: a guest's session is asked on its own.
      auto live = SessionLive(caller);
      // Only a definite "ended" unbinds the guest. If the session cannot be read, the guest gets
      // the ordinary request to sign in.
      if (live && !*live) return SessionEnded();
      return Reply::Refused("Sign in first");
    }
    return Reply::Refused(Sorry(snapshot.error()));
  }
  // The session comes first, then the disabled mark, then the device. With phone A recorded and a
  // later sign-in from phone B, the next refresh from A carries the wrong DeviceId and gets
  // "Logout"; an account with no recorded device passes that test.
  if (snapshot->session && !snapshot->session->Live(caller.generation)) return SessionEnded();
  const store::Account* account = &snapshot->account;
  if (account->disabled) return Reply::Refused("Deactive Account");
  // Only the device of the latest sign-in is signed in; a guest account has its one device.
  if (snapshot->device && snapshot->device->deviceId != Field(data, "DeviceId")) return Reply::Refused("Logout");
  const Standing standing = StandingFrom(*account, snapshot->stats);
  Json country = CountryOf(account->countryId);
  // The short form of the profile for frequent refreshes. Gold and most counters are text here
  // while GamePlayed and DrawGame are numbers, and the field names differ in case from those of
  // ProfileOf.
  return Reply::Ok(Json{{"photo", PictureUrl(account->avatarPath)},
                        {"UserName", account->name},
                        {"countryFlag", country["CountryFlag"]},
                        {"Level", standing.level},
                        {"TotalEarning", Text(standing.stats.totalEarning)},
                        {"CurrentGold", Text(account->gold)},
                        {"PlayerId", account->playerId.value_or("")},
                        {"League", standing.league},
                        {"GamesWon", Text(standing.stats.gamesWon)},
                        {"WinRate", standing.winRate},
                        {"TwoPlayerWins", Text(standing.stats.twoPlayerWins)},
                        {"FourPlayerWins", Text(standing.stats.fourPlayerWins)},
                        {"PrivateTableWin", Text(standing.stats.privateTableWins)},
                        {"OnlinePlayers", rooms_ ? rooms_->OnlinePlayers() : 0},
                        {"OnlineTables", rooms_ ? rooms_->OnlineTables() : 0},
                        {"GamePlayed", standing.stats.gamesPlayed},
                        {"IsLoggedIn", true},
                        {"CurrentPassword", ""},
                        {"DrawGame", standing.stats.draws}});
}

Reply Backend::CountryList() {
  if (!countries_) return Reply::Refused("No country list on this server");
  Json list = Json::array();
  for (const auto& country : countries_->All()) list.push_back(CountryOf(country.id));
  return Reply::Ok(std::move(list));
}

Reply Backend::CountryUpdate(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  const std::string id = Field(data, "CountryID");
  // The id must be one the server can show. Without a country list no choice can be checked, so
  // all are refused.
  if (!countries_ || !countries_->Find(id)) return Reply::Refused("Unknown country");
  store::AccountUpdate update;
  update.countryId = id;
  if (auto done = store_.UpdateAccount(account->userId, update); !done) return Reply::Refused(Sorry(done.error()));
  return Reply::Ok(CountryOf(id));
}

Reply Backend::AvatarImages() {
  Json list = Json::array();
  // Both the full address and the bare path are sent. UpdateUserData accepts either of them back
  // as the choice.
  if (pictures_)
    for (const auto& path : pictures_->AvatarPaths()) list.push_back({{"imageUrl", PictureUrl(path)}, {"Path", path}});
  return Reply::Ok(std::move(list));
}

Reply Backend::UpdateUserData(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  // An empty or absent field means "leave as it is", so name and picture can be changed
  // separately. Both are checked before the single update, so a refused picture does not leave a
  // changed name behind.
  store::AccountUpdate update;
  const std::string name = Field(data, "UserName");
  if (!name.empty()) {
    if (!IsGoodName(name)) return Reply::Refused("A name has 1 to 20 characters");
    update.name = name;
  }
  const std::string image = Field(data, "imageUrl");
  if (!image.empty()) {
    // Only our own avatars: a player cannot make others load an address of their choosing.
    std::string path = image.rfind(publicUrl_, 0) == 0 ? image.substr(publicUrl_.size()) : image;
    // The choice, with the server's public address cut from its front if present, has to equal one
    // of the listed paths exactly. Without pictures the list is empty and every choice is refused.
    const auto avatars = pictures_ ? pictures_->AvatarPaths() : std::vector<std::string>{};
    if (std::find(avatars.begin(), avatars.end(), path) == avatars.end())
      return Reply::Refused("Choose one of the avatars");
    update.avatarPath = path;
  }
  auto updated = store_.UpdateAccount(account->userId, update);
  if (!updated) return Reply::Refused(Sorry(updated.error()));
  return Reply::Ok(Json{{"Path", updated->avatarPath}, {"UserName", updated->name}, {"imageUrl", PictureUrl(updated->avatarPath)}});
}

Reply Backend::Logout(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  // The session ends for every token of it, wherever it was copied to; the account keeps its
  // device record (a signed-out device is not told it was replaced).
  if (!caller.sessionId.empty()) {
    // The end is recorded for one session lifetime from now, when a session begun at this moment
    // would have run out: at 1000 with a lifetime of 3600 it is kept until 4600.
    const int64_t until = Now() + sessionTtlS_;
    if (auto ended = store_.EndSession(caller.userId, caller.sessionId, until); !ended)
      return Reply::Refused(Sorry(ended.error()));
  }
  Reply reply = Reply::Ok("", "Logged out");
  reply.bindUser = "";
  // Names a single session by its id, with generation 0. ChangePassword does the opposite: an
  // empty session id and a generation, meaning the account's older sessions as a whole.
  if (!caller.sessionId.empty()) reply.ended = SessionEnd{caller.userId, caller.sessionId, 0};
  return reply;
}

Reply Backend::ChangePassword(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  const std::string current = Field(data, "CurrentPassword");
  const std::string next = Field(data, "NewPassword");
  const auto now = SignInThrottle::Clock::now();
  // The prefix gives password changes a count of their own, so wrong guesses here do not use up
  // the owner's sign-in attempts, nor the other way round.
  const std::string key = "password-change:" + account->userId;
  // No device is named and none is known, so the caller's address is what tells sources apart
  // here.
  const SignInThrottle::Source source{caller.address, "", false};
  const SignInThrottle::Ticket ticket = throttle_.Reserve(key, source, now);
  if (!ticket.Granted()) return Reply::Refused(TooManyAttempts(ticket.wait));
  if (!account->passwordHash || !passwords::Verify(current, *account->passwordHash))
    return Reply::Refused("The current password is wrong");
  throttle_.Succeeded(key, source, ticket);
  // Tested only after the current password has proved right and the attempt has been reported as a
  // success. A new password of the wrong length therefore does not count as a failed guess.
  if (!IsGoodPassword(next)) return Reply::Refused("A password has 4 to 16 characters");
  auto hash = passwords::Hash(next, passwordCost_);
  if (!hash) return Reply::Refused("The server could not do that, try again");
  // Read before the update so that the step from one generation to the next can be checked
  // afterwards. An empty session id asks about the account rather than one session.
  auto before = store_.SessionStandingOf(account->userId, "");
  if (!before) return Reply::Refused(Sorry(before.error()));
  // The new hash and the end of every session made with the old password are one statement.
  store::AccountUpdate update;
  update.passwordHash = *hash;
  update.endSessions = true;
  if (auto done = store_.UpdateAccount(account->userId, update); !done) return Reply::Refused(Sorry(done.error()));
  auto after = store_.SessionStandingOf(account->userId, "");
  Reply reply = Reply::Ok("", "Password changed");
  // Should the second read fail, the generation is taken to have risen by one. Going from 4 to 5
  // means that sessions before 5 end. A value of 6 means somebody else ended the sessions too, and
  // the test below then leaves this connection unbound to the new generation.
  const int64_t generation = after ? after->generation : before->generation + 1;
  reply.ended = SessionEnd{account->userId, "", generation};
  // The connection that changed it goes on in a session of the new generation, unless the
  // account's sessions were ended once more meanwhile (an operator's): then it ends too.
  if (after && after->generation == before->generation + 1 && !caller.sessionId.empty()) {
    reply.bindUser = account->userId;
    reply.bindGeneration = after->generation;
  }
  return reply;
}

// --- gold -------------------------------------------------------------------------------------

Reply Backend::VideoBonusGold() { return Reply::Ok(Json{{"BonusGold", Text(config_.videoBonusGold)}}); }

Reply Backend::RedeemVideoBonus(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  // The reason must be the one the credit below is booked under. The ledger entry is the only
  // record of when the last bonus was paid.
  auto last = store_.LastLedgerEntry(account->userId, "video-bonus");
  if (!last) return Reply::Refused(Sorry(last.error()));
  const int64_t now = Now();
  const int64_t lastAt = *last ? (*last)->createdAt : 0;
  const int64_t next = lastAt + config_.videoBonusCooldownS;
  // The first bonus has no entry before it and is not held back. With a last bonus at 10000 and a
  // cooldown of 3600, a request at 13599 is refused and one at 13600 is paid.
  if (*last && now < next) return Reply::Refused("The next bonus comes at " + UtcText(next, "%Y-%m-%d %H:%M:%S UTC"));
  // Keyed on the bonus before it: two taps at once both name the same one, so one is paid.
  const std::string key = "video-bonus:after:" + Text(*last ? (*last)->id : 0);
  auto credit = ledger_.Credit(account->userId, config_.videoBonusGold, "video-bonus", key, store::GoldKind::Bonus);
  if (!credit) return Reply::Refused(Sorry(credit.error()));
  // The dates count from the credit's own entry, not from this request, so they match what the
  // next cooldown check will read from the ledger.
  return Reply::Ok(Json{{"userId", account->userId},
                        {"bonusGold", Text(config_.videoBonusGold)},
                        {"totalGold", Text(credit->balanceAfter)},
                        {"lastRedeemed", UtcText(credit->createdAt, "%Y-%m-%d %H:%M:%S")},
                        {"currentDate", UtcText(now, "%Y-%m-%d %H:%M:%S")},
                        {"upComingRedeemOn", UtcText(credit->createdAt + config_.videoBonusCooldownS, "%Y-%m-%d %H:%M:%S")}});
}

Reply Backend::RedeemReferral(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  const std::string code = Field(data, "ReferCode");
  // Refusals a player can act on are sent as a successful reply with Status false and a Msg inside
  // Data. The outer envelope is refused only for a bad caller or a store failure.
  if (code.empty()) return Reply::Ok(Json{{"Status", false}, {"Msg", "Enter a referral code"}});
  auto owner = store_.FindAccountByReferralCode(code);
  if (!owner) return Reply::Ok(Json{{"Status", false}, {"Msg", "Unknown referral code"}});
  if (owner->userId == account->userId) return Reply::Ok(Json{{"Status", false}, {"Msg", "You cannot use your own code"}});
  // Both gifts are changes of one gold operation, so they share one key and one outcome. If "u1"
  // redeems a first code and then another, both requests carry "referral-by:u1" but name different
  // references, which comes back as a conflict.
  store::GoldOperation gold;
  gold.reason = "referral";
  gold.reference = "referral:" + code;
  // One key per redeeming account: a second code later is a different operation under the same
  // key, which the store refuses; the same request again replays the first.
  gold.idempotencyKey = "referral-by:" + account->userId;
  // Referral gold is given away, to both sides: bonus gold.
  gold.changes.push_back({account->userId, config_.referralGold, store::GoldKind::Bonus});
  // With no gift set for the code's owner the operation has just the one change; an entry of zero
  // gold is not written.
  if (config_.referrerGold > 0) gold.changes.push_back({owner->userId, config_.referrerGold, store::GoldKind::Bonus});
  auto result = store_.ApplyGold(gold);
  if (!result) {
    if (result.error().code == StoreError::Code::Conflict)
      return Reply::Ok(Json{{"Status", false}, {"Msg", "You have already redeemed a referral code"}});
    return Reply::Refused(Sorry(result.error()));
  }
  return Reply::Ok(Json{{"Status", true}, {"Msg", "You got " + Text(config_.referralGold) + " gold"}});
}

Reply Backend::Withdrawal(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  // A guest can own an account once ManageUser has registered it, so OwnAccount alone does not
  // keep guests out.
  if (caller.IsGuest()) return Reply::Refused("Sign in with an account to withdraw gold");
  auto gold = WholeNumber(Field(data, "Gold"));
  // WholeNumber accepts negative numbers, so the sign is tested here, before the amount reaches
  // the minimum or the store.
  if (!gold || *gold <= 0) return Reply::Refused("Say how much gold to withdraw");
  if (*gold < config_.minWithdrawalGold)
    return Reply::Refused("At least " + Text(config_.minWithdrawalGold) + " gold can be withdrawn");
  // A request id from the client makes a retry harmless; without one, the same amount within
  // the same ten seconds is taken as the same request (a double tap).
  std::string key = Field(data, "RequestId");
  // Time is cut into fixed blocks of ten seconds: 500 gold at 1000003 and at 1000009 both give
  // "withdrawal:500:100000", while at 1000010 the key ends in 100001 and is a new request.
  key = key.empty() ? "withdrawal:" + Text(*gold) + ":" + Text(Now() / 10) : "withdrawal:" + key;
  // The limit covers the whole key. The prefix takes 11 bytes, which leaves 117 for the client's
  // request id.
  if (key.size() > 128) return Reply::Refused("Invalid request");
  auto request = store_.RequestWithdrawal(account->userId, *gold, key);
  if (!request) {
    // Bonus gold plays but never leaves the game: say how much can.
    if (request.error().code == StoreError::Code::InsufficientGold) {
      // The account is read again because its gold may have changed since the start. With 500 gold
      // of which 200 can be withdrawn, asking for 300 gets the detailed answer, and asking for 600
      // the plain "Not enough gold".
      auto now = store_.FindAccount(account->userId);
      if (now && now->gold >= *gold) return Reply::Refused(NotWithdrawable(*now));
    }
    return Reply::Refused(Sorry(request.error()));
  }
  // The request is already recorded at this point, so the answer is a success even if this read
  // fails; the balances then show as 0.
  auto after = store_.FindAccount(account->userId);
  const int64_t left = after ? after->Withdrawable() : 0;
  return Reply::Ok(Json{{"userId", account->userId},
                        {"gold", Text(after ? after->gold : 0)},
                        {"msg", "Withdrawal request " + Text(request->id) + " of " + Text(request->gold) +
                                    " gold is pending; " + Text(left) + " more of your gold can be withdrawn"}});
}

// --- buddies and friends -----------------------------------------------------------------------

Reply Backend::FacebookFriends(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "userId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  // ManageUser writes this setting from the client's "fbFriends" field, under the same key. A
  // player who never sent one has no value, and the list is empty.
  auto stored = store_.Setting("fb_friends:" + account->userId);
  if (!stored) return Reply::Refused(Sorry(stored.error()));
  std::vector<std::string> ids;
  if (*stored) {
    std::string id;
    // The added comma closes the last id, so no extra step is needed after the loop. Spaces are
    // dropped and empty items skipped: "12, 34,,56" gives 12, 34 and 56.
    for (char c : **stored + ",") {
      if (c == ',') {
        if (!id.empty()) ids.push_back(id);
        id.clear();
      } else if (c != ' ') {
        id += c;
      }
    }
  }
  auto friends = store_.FindAccountsByFacebookIds(ids);
  if (!friends) return Reply::Refused(Sorry(friends.error()));
  Json list = Json::array();
  for (const auto& f : *friends)
    list.push_back({{"userId", f.userId}, {"facebookId", f.facebookId}, {"name", f.name}, {"pic", PictureUrl(f.avatarPath)}});
  return Reply::Ok(std::move(list));
}

Reply Backend::BuddyList(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  auto buddies = store_.BuddiesOf(account->userId);
  if (!buddies) return Reply::Refused(Sorry(buddies.error()));
  Json list = Json::array();
  for (const auto& b : *buddies)
    list.push_back({{"userId", b.userId}, {"facebookId", b.facebookId}, {"name", b.name}, {"pic", PictureUrl(b.avatarPath)}});
  return Reply::Ok(std::move(list));
}

Reply Backend::BuddyDetails(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserID", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  const std::string other = Field(data, "BuddyID");
  // Without a BuddyID the caller sees their own details. Any player's details can be asked for;
  // being buddies is not required.
  auto standing = StandingOf(other.empty() ? account->userId : other);
  if (!standing) return Reply::Refused(standing.error().code == StoreError::Code::NotFound ? "No such player" : Sorry(standing.error()));
  return Reply::Ok(PlayerDetails(*standing, account->userId));
}

Reply Backend::ChangeBuddy(const Json& data, const Caller& caller, bool add) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  std::string other = Field(data, "BuddyID");
  // Clients spell the field in two ways, and the second is read only when the first is empty.
  if (other.empty()) other = Field(data, "BuddyId");
  // A buddy may also be named by the player id people tell each other.
  if (auto byPlayerId = store_.FindAccountByPlayerId(other)) other = byPlayerId->userId;
  // Comes after the player id has been resolved, so naming oneself by player id is caught as well
  // as by user id.
  if (other == account->userId) return Reply::Refused("You cannot be your own buddy");
  auto buddy = store_.FindAccount(other);
  if (!buddy) return Reply::Refused("No such player");
  if (add) {
    // The limit concerns additions only, so a player with a full list can still remove buddies.
    // With a limit of 50 the fiftieth is accepted and the next refused.
    auto buddies = store_.BuddiesOf(account->userId);
    if (!buddies) return Reply::Refused(Sorry(buddies.error()));
    if (buddies->size() >= config_.maxBuddies) return Reply::Refused("You have as many buddies as you may");
  }
  auto done = add ? store_.AddBuddy(account->userId, other) : store_.RemoveBuddy(account->userId, other);
  if (!done) return Reply::Refused(Sorry(done.error()));
  // Read after the change, so that the details sent back already show the new buddy relation.
  auto standing = StandingOf(other);
  if (!standing) return Reply::Refused(Sorry(standing.error()));
  return Reply::Ok(Json{{"success", "true"},
                        {"message", add ? buddy->name + " is your buddy" : buddy->name + " is no longer your buddy"},
                        {"data", PlayerDetails(*standing, account->userId)}});
}

// Checks whether a challenge could be played and answers with words for the player. It stores
// nothing, takes no gold and sends the friend no message.
Reply Backend::ChallengeFriend(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "FromUserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  const std::string friendId = Field(data, "UserId");
  auto bet = WholeNumber(Field(data, "BetAmt"));
  const std::string code = Field(data, "TableCode");
  if (!bet || *bet <= 0) return Reply::Refused("Invalid stake");
  // The challenge is to a private table: the same stakes its match logic will play.
  if (!config_.StakeRefusal("private_table", "Classic", *bet).empty()) return Reply::Refused("That stake is not offered");
  if (code.empty() || code.size() > 32) return Reply::Refused("Invalid table code");
  // The buddy check comes before the friend's gold is looked at, so nobody can probe the balance
  // of a player who is not a buddy.
  auto buddies = store_.AreBuddies(account->userId, friendId);
  if (!buddies || !*buddies) return Reply::Refused("You can only challenge your buddies");
  if (account->gold < *bet) return Reply::Refused("Not enough gold");
  auto other = store_.FindAccount(friendId);
  // Sent as a successful reply with success false, unlike the caller's own lack of gold above,
  // which refuses the request.
  if (!other || other->gold < *bet) return Reply::Ok(Json{{"success", false}, {"message", "Your buddy does not have enough gold"}});
  return Reply::Ok(Json{{"success", true}, {"message", "Tell " + other->name + " the table code " + code}});
}

// --- tables -----------------------------------------------------------------------------------

Reply Backend::BetList(const Json& data) {
  const std::string lobby = Field(data, "LobbyName");
  const std::string variant = Field(data, "GameVariation");
  Json list = Json::array();
  // Counts come from the lobby named game type, "_", variant and stake: "L", "Classic" and 500
  // give "L_Classic500". GameBetDeduct builds the same name, so the two must change together.
  for (int64_t stake : config_.StakesOf(lobby, variant)) {
    // The room service lists public rooms in one lobby per game type, variant and stake.
    const size_t waiting = rooms_ ? rooms_->WaitingIn(lobby + "_" + variant + Text(stake)) : 0;
    list.push_back({{"BetAmt", stake}, {"PlayerCount", waiting}});
  }
  return Reply::Ok(std::move(list));
}

// Lists the configured league matches with the caller's own name, picture and country repeated in
// every row. It looks the account up directly, since the request names no user to compare.
Reply Backend::LeaguePlayers(const Caller& caller) {
  auto account = store_.FindAccount(caller.userId);
  if (!account) return Reply::Refused(caller.IsGuest() ? "Sign in first" : Sorry(account.error()));
  const int64_t now = Now();
  // The last midnight in UTC. The configured match times are therefore read as UTC too.
  const int64_t today = now - now % 86400;
  Json country = CountryOf(account->countryId);
  Json list = Json::array();
  for (const auto& match : config_.league) {
    // Expects the form "HH:MM", with hours at positions 0 and 1 and minutes at 3 and 4: "18:30"
    // adds 64800 + 1800 = 66600 seconds to midnight. A time that is not a number throws and is
    // answered by WebRpc as a failure.
    const int64_t at = today + std::stoi(match.time.substr(0, 2)) * 3600 + std::stoi(match.time.substr(3, 2)) * 60;
    // A match that started is on the schedule again tomorrow.
    const int64_t next = at + 60 < now ? at + 86400 : at;
    // A match stays listed for one minute after its start: one at 18:30:00 is shown with 0 minutes
    // until 18:31:00 and moves to the next day a second later. The maximum with 0 keeps that
    // minute from counting as negative, and other waits are rounded down.
    const int64_t minutes = std::max<int64_t>(0, (next - now) / 60);
    list.push_back({{"userId", account->userId},
                    {"userName", account->name},
                    {"photo", PictureUrl(account->avatarPath)},
                    {"countryName", country["CountryName"]},
                    {"countryFlag", country["CountryFlag"]},
                    {"currentDate", UtcText(now, "%Y-%m-%d %H:%M:%S")},
                    {"leagueDate", UtcText(next, "%Y-%m-%d %H:%M:%S")},
                    {"roomName", match.roomName},
                    {"goldPrize", Text(match.goldPrize)},
                    {"waitMinute", static_cast<int16_t>(std::min<int64_t>(minutes, 32767))}});
  }
  return Reply::Ok(std::move(list));
}

// Whether the table is used is not stored by itself; it follows from somebody having joined. The
// answer gives it as text.
Json Backend::TeamUpJson(const store::TeamUpTable& t) const {
  return Json{{"Lobby", t.lobby},      {"GameVariation", t.gameVariation}, {"Bet", Text(t.bet)},
              {"UserId", t.creatorId}, {"ShareCode", t.shareCode},         {"RoomName", t.roomName},
              {"IsUsed", t.joinedBy.empty() ? "false" : "true"}};
}

// "play" opens a table and answers its share code, and "join" uses up a code somebody else passed
// on. Gold is only compared with the stake here; none is taken.
Reply Backend::TeamUpRoom(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "userId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  auto bet = WholeNumber(Field(data, "bet"));
  if (!bet || *bet <= 0) return Reply::Refused("Invalid stake");
  if (account->gold < *bet) return Reply::Refused("Not enough gold");
  const std::string action = Field(data, "playerAction");
  if (action == "join") {
    const std::string code = Field(data, "shareCode");
    auto table = store_.FindTeamUp(code);
    if (!table) return Reply::Refused("Unknown share code");
    // The joining player must name the stake the table was opened with, so nobody enters a game
    // for a sum they did not agree to.
    if (table->bet != *bet) return Reply::Refused("That table plays for " + Text(table->bet) + " gold");
    // The store decides who gets the code. Testing the table read above would not do, since two
    // players could both find it unused; the one who comes second gets the conflict.
    auto used = store_.UseTeamUp(code, account->userId, Now());
    if (!used) {
      if (used.error().code == StoreError::Code::Conflict) return Reply::Refused("This share code was already used");
      if (used.error().code == StoreError::Code::Invalid) return Reply::Refused("This is your own table");
      return Reply::Refused(Sorry(used.error()));
    }
    return Reply::Ok(TeamUpJson(*used));
  }
  if (action != "play") return Reply::Refused("playerAction must be play or join");
  const std::string variation = Field(data, "gameVariation");
  if (variation != "Classic" && variation != "Quick" && variation != "Master") return Reply::Refused("Unknown game variation");
  // The same rule the match logic applies to the table's room.
  if (!config_.StakeRefusal("team_up", variation, *bet).empty()) return Reply::Refused("That stake is not offered");
  // A conflict means the drawn code is already taken, so a new one is tried, up to eight times.
  // Other failures would not go away with another code and end the request at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    store::TeamUpTable table;
    table.shareCode = NewShareCode();
    table.lobby = Field(data, "lobby").empty() ? "team_up" : Field(data, "lobby");
    table.gameVariation = variation;
    table.bet = *bet;
    table.creatorId = account->userId;
    // The room's name is made from the code, for example "team_up_123456", so both players are
    // given the same room and a new code means a new room.
    table.roomName = "team_up_" + table.shareCode;
    table.createdAt = Now();
    auto created = store_.CreateTeamUp(table);
    if (created) return Reply::Ok(TeamUpJson(*created));
    if (created.error().code != StoreError::Code::Conflict) return Reply::Refused(Sorry(created.error()));
  }
  return Reply::Refused("The server is busy, try again");
}

Reply Backend::TeamUpPresence(const Json& data, const Caller& caller) {
  std::string refusal;
  auto account = OwnAccount(data, "UserId", caller, refusal);
  if (!account) return Reply::Refused(refusal);
  auto table = store_.LatestTeamUp(account->userId);
  // Two different cases: the read itself failed, or it worked and the player has no team-up table.
  if (!table) return Reply::Refused(Sorry(table.error()));
  if (!*table) return Reply::Refused("No team-up table");
  return Reply::Ok(TeamUpJson(**table));
}

Reply Backend::RoomName(const Json& data, const Caller& caller) {
  // Asks only that the caller be the one named. The account is not read, so a guest without one
  // can ask for its room as well.
  if (auto wrong = NotTheCaller(data, "UserId", caller)) return Reply::Refused(*wrong);
  auto rooms = rooms_ ? rooms_->RoomsOf(caller.userId) : std::vector<std::string>{};
  return Reply::Ok(Json{{"UserId", caller.userId}, {"RoomName", rooms.empty() ? "" : rooms.front()}});
}

Reply Backend::AgentNumber(const Json& data, const Caller& caller) {
  if (auto wrong = NotTheCaller(data, "UserId", caller)) return Reply::Refused(*wrong);
  // Written out by hand because this refusal also carries Data, so that the client finds an empty
  // link instead of a missing field. The last three values leave the session as it is.
  if (config_.agentLink.empty()) return Reply{false, "No agent is available", Json{{"UserId", caller.userId}, {"WhatsappLink", ""}}, {}, {}, {}};
  return Reply::Ok(Json{{"UserId", caller.userId}, {"WhatsappLink", config_.agentLink}});
}

// --- HTTP API ----------------------------------------------------------------------------------

namespace {

// An absent form field reads as empty, as Field does for JSON, so callers test for one case only.
std::string FormField(const std::map<std::string, std::string>& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

// The form-based calls answer in this shape, with success as the text "false" and a null data, not
// in the RPC envelope.
Json ApiRefusal(const std::string& message) { return Json{{"success", "false"}, {"message", message}, {"data", nullptr}}; }

// The source a new account's starting gold is counted against: the client's address, an IPv6
// one by its /64 (one subscriber's network holds a whole /64, so counting single addresses would
// bound nothing); an IPv4 address written as IPv6 is the IPv4 address.
std::string StartingGoldSource(std::string address) {
  // Brackets around an IPv6 address are removed first, because inet_pton does not accept them.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  in6_addr v6{};
  // Whatever does not parse as IPv6 is returned unchanged, an IPv4 address above all, and is
  // counted as a whole.
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char text[INET6_ADDRSTRLEN] = {};
  // Twelve fixed bytes in front mark an IPv4 address written as IPv6; the last four are the
  // address itself, already in network order. Writing it in the plain form makes both spellings
  // count as one source.
  if (std::equal(std::begin(kMapped), std::end(kMapped), v6.s6_addr)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, text, sizeof text) ? std::string(text) : address;
  }
  // Clears the lower 64 of the 128 bits. Two addresses that differ only in that half end up as the
  // same text and share one count.
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, static_cast<unsigned char>(0));
  if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return address;
  return std::string(text) + "/64";
}

// The answer's message when an account opened without starting gold; the account plays as any.
constexpr const char* kNoStartingGold =
    "Your account is open, without starting gold: this device or network has opened its accounts "
    "with gold for today";

}  // namespace

// Registers a guest on the first call and updates the account on later ones; both paths then store
// friends and device and answer the full profile.
Json Backend::ManageUser(const std::map<std::string, std::string>& form, const Caller& caller) {
  if (caller.userId.empty()) return ApiRefusal("Sign in first");
  auto account = store_.FindAccount(caller.userId);
  // Not found is the normal case of a first registration and goes on. With any other failure it is
  // unknown whether an account exists, so nothing may be created.
  if (!account && account.error().code != StoreError::Code::NotFound) return ApiRefusal(Sorry(account.error()));
  const std::string name = FormField(form, "userName");
  const std::string countryId = FormField(form, "countryId");
  const bool knownCountry = countries_ && countries_->Find(countryId);
  const std::string deviceId = FormField(form, "deviceId");
  const bool goodDevice = !deviceId.empty() && deviceId.size() <= 128;
  bool withoutGold = false;
  if (!account) {
    // A guest's first registration: the account takes the guest's id, so the connection and its
    // session token already act for it. Signed-in accounts are opened by an operator.
    if (!caller.IsGuest()) return ApiRefusal(Sorry(account.error()));
    // Unusable values are replaced rather than refused, so a registration does not fail over them:
    // a bad name becomes "Guest", an unknown country "0", and an overlong facebook id is left out.
    store::NewAccount fresh;
    fresh.userId = caller.userId;
    fresh.name = IsGoodName(name) ? name : "Guest";
    fresh.registerType = FormField(form, "registerType").substr(0, 32);
    fresh.countryId = knownCountry ? countryId : "0";
    const std::string facebookId = FormField(form, "facebookid");
    if (!facebookId.empty() && facebookId.size() <= 64) fresh.facebookId = facebookId;
    for (int attempt = 0; attempt < 8 && !account; ++attempt) {
      fresh.playerId = NewPlayerId();
      fresh.referralCode = NewReferralCode();
      account = store_.CreateAccount(fresh);
      // A conflict has two possible causes. If the player id or referral code was taken, the next
      // round draws new ones; if the account itself exists by now, the lookup below finds it and
      // ends the loop. Other failures stop at once.
      if (!account && account.error().code != StoreError::Code::Conflict) break;
      // A raced first registration: the other request made the account.
      if (!account) {
        auto made = store_.FindAccount(caller.userId);
        if (made) account = made;
      }
    }
    if (!account) return ApiRefusal(Sorry(account.error()));
    if (config_.startingGold > 0) {
      // Starting gold is bonus gold, and only so many new accounts of one device or network get
      // it a day: otherwise fresh guests would be a mint feeding one account through matches.
      store::StartingGold grant;
      grant.userId = account->userId;
      grant.gold = config_.startingGold;
      // An unusable device id is passed on as empty, and the address is given in every case.
      grant.deviceId = goodDevice ? deviceId : "";
      grant.address = StartingGoldSource(caller.address);
      // Whole days since the epoch, so the bounds start afresh at midnight UTC: 86399 is day 0 and
      // 86400 is day 1.
      grant.day = Now() / 86400;
      grant.perDevice = config_.startingGoldPerDevice;
      grant.perAddress = config_.startingGoldPerAddress;
      auto granted = store_.GrantStartingGold(grant);
      if (!granted) return ApiRefusal(Sorry(granted.error()));
      // Reaching the bound is not a failure. The account stays open, and the player learns of it
      // through the message of a successful answer.
      if (!*granted) {
        withoutGold = true;
        spdlog::info("account {} opened without starting gold: its device or address reached the day's bound",
                     account->userId);
      }
    }
  } else {
    if (account->disabled) return ApiRefusal("Deactive Account");
    store::AccountUpdate update;
    if (IsGoodName(name) && name != "Guest") update.name = name;
    if (knownCountry) update.countryId = countryId;
    auto updated = store_.UpdateAccount(account->userId, update);
    if (!updated) return ApiRefusal(Sorry(updated.error()));
  }
  const std::string friends = FormField(form, "fbFriends");
  // FacebookFriends reads this text later. Storing it is a side matter: an overlong list is
  // skipped and a store failure does not spoil the registration.
  if (!friends.empty() && friends.size() <= 16384) (void)store_.SetSetting("fb_friends:" + caller.userId, friends);
  // Makes this the account's latest device, the one UserData then accepts. Type and token are cut
  // to a fixed length rather than refused.
  if (goodDevice)
    (void)store_.RecordSignIn({caller.userId, deviceId, FormField(form, "deviceType").substr(0, 64),
                               FormField(form, "devicetoken").substr(0, 512), Now()});
  // Read again because starting gold may have been credited after the account was created, and the
  // copy in hand would still show the old balance.
  auto fresh = store_.FindAccount(caller.userId);
  if (!fresh) return ApiRefusal(Sorry(fresh.error()));
  Json profile = ProfileOf(*fresh);
  profile["deviceId"] = deviceId;
  profile["deviceType"] = FormField(form, "deviceType");
  profile["latitude"] = FormField(form, "latitude");
  profile["longitude"] = FormField(form, "longitude");
  return Json{{"success", "true"},
              {"message", withoutGold ? kNoStartingGold : "RegistrationOrUpdate"},
              {"data", Json::array({profile})}};
}

Json Backend::GameBetDeduct(const std::map<std::string, std::string>& form, const Caller& caller) {
  // The user id has to be present and equal to the caller's; unlike in the RPC handlers, an empty
  // one does not stand for the caller.
  const std::string userId = FormField(form, "userId");
  if (caller.userId.empty() || userId != caller.userId) return ApiRefusal("You can only stake your own gold");
  auto bet = WholeNumber(FormField(form, "bet"));
  if (!bet || *bet <= 0) return ApiRefusal("Invalid stake");
  const std::string room = FormField(form, "gameRoom");
  const std::string lobby = FormField(form, "gameLobby");
  const std::string variation = FormField(form, "gameVariation");
  auto account = store_.FindAccount(userId);
  if (!account) return ApiRefusal(account.error().code == StoreError::Code::NotFound ? "No Account Found" : Sorry(account.error()));
  if (account->disabled) return ApiRefusal("Deactive Account");
  // Without a room service no room can be confirmed, so the request is refused as for an unknown
  // room.
  auto facts = rooms_ ? rooms_->RoomNamed(room) : std::nullopt;
  if (!facts) return ApiRefusal("No such room");
  // Being seated is asked of the room service, not taken from the form, so players outside the
  // room learn nothing about its stake.
  if (std::find(facts->seated.begin(), facts->seated.end(), userId) == facts->seated.end())
    return ApiRefusal("You are not in that room");
  // The room's lobby names its stake (or, for a table whose lobby carries none, its stake
  // follows the table steps): nobody is told of another stake than the table plays for.
  if (facts->lobby != lobby + "_" + variation + Text(*bet) && facts->lobby != lobby)
    return ApiRefusal("That is not this room's stake");
  // From here on the lobby is the one the room service reported. The client's own lobby and
  // variation texts served only for the comparison above.
  if (!config_.StakeRefusal(facts->lobby, variation, *bet).empty()) return ApiRefusal("That stake is not offered");
  // Only the match logic takes stakes, at the start of a match it recorded first; this answers
  // what it took and takes nothing.
  auto taken = store_.OpenStakeInRoom(room, userId);
  // A failed read must not be taken for "no stake yet", which would show a balance the match may
  // already have reduced.
  if (!taken) return ApiRefusal(Sorry(taken.error()));
  // Once a stake is recorded it is the final word on the amount, whatever the lobby's name allowed
  // above.
  if (*taken && (*taken)->amount != *bet) return ApiRefusal("That is not this room's stake");
  // The menu asks as soon as the room is full, which is before the players' play scenes have
  // asked the match to start: a seated player who can pay hears the gold it holds now, and the
  // match takes the stake at its start (a player who spent it meanwhile is removed then).
  if (!*taken && !config_.StakedLobby(facts->lobby)) return ApiRefusal("The match has not taken your stake");
  if (!*taken && account->gold < *bet) return ApiRefusal("Not enough gold");
  // With 1000 gold and a stake of 200 the answer is 1000 before the match has taken it and 800
  // afterwards, the latter read from the stake's own record.
  const int64_t after = *taken ? (*taken)->balanceAfter : account->gold;
  auto standing = StandingOf(userId);
  if (!standing) return ApiRefusal(Sorry(standing.error()));
  const auto& s = *standing;
  return Json{{"success", "true"},
              {"message", *taken ? "Stake taken" : "The match takes the stake when it starts"},
              {"data",
               {{"UserId", userId},
                {"Gold", Text(after)},
                {"TotalGold", Text(after)},
                {"Level", s.level},
                {"TotalEarning", Text(s.stats.totalEarning)},
                {"League", s.league},
                {"GamesWon", Text(s.stats.gamesWon)},
                {"GamePlayed", Text(s.stats.gamesPlayed)},
                {"Player4Win", Text(s.stats.fourPlayerWins)},
                {"Player2Win", Text(s.stats.twoPlayerWins)},
                {"WinRate", s.winRate},
                {"PlayerId", s.account.playerId.value_or("")}}}};
}

Json Backend::Notices(bool maintenanceOnly) {
  auto notices = store_.Notices();
  if (!notices) return ApiRefusal(Sorry(notices.error()));
  const int64_t now = Now();
  Json list = Json::array();
  for (const auto& n : *notices) {
    // The start belongs to the period and the stop does not: a notice from 100 to 200 is shown at
    // 100 and at 199, but not at 200.
    if (now < n.startsAt || now >= n.stopsAt) continue;
    // The type is compared by exact spelling and case. With maintenanceOnly unset, every current
    // notice is listed, maintenance ones included.
    if (maintenanceOnly && n.type != "Maintenance") continue;
    list.push_back({{"id", Text(n.id)},
                    {"title", n.title},
                    {"msg", n.message},
                    {"startDate", UtcText(n.startsAt, "%Y-%m-%d %H:%M UTC")},
                    {"stopDate", UtcText(n.stopsAt, "%Y-%m-%d %H:%M UTC")},
                    {"type", n.type},
                    {"isForcefully", n.forced}});
  }
  return Json{{"success", "true"}, {"message", ""}, {"data", std::move(list)}};
}

Json Backend::AppVersion() {
  // A setting that was never made and one that cannot be read both give an empty text, so the
  // answer keeps its shape in either case.
  auto read = [this](const char* key) {
    auto value = store_.Setting(key);
    return value && *value ? **value : std::string();
  };
  auto number = [](const std::string& text) {
    // Stored as the operator typed it; an unreadable one answers 0, which no client is behind.
    try {
      // stod stops at the first character it cannot use, so the count of characters read is
      // compared with the length: "1.2" gives 1.2, while "1.2.3" stops after three of five
      // characters and gives 0. An empty text makes stod throw and gives 0 too.
      size_t used = 0;
      double v = std::stod(text, &used);
      return used == text.size() ? v : 0.0;
    } catch (const std::exception&) {
      return 0.0;
    }
  };
  return Json{{"success", "true"},
              {"message", ""},
              {"data",
               {{"appVersion", number(read("app_version_android"))},
                {"appVersionIOS", number(read("app_version_ios"))},
                {"androidLink", read("android_link")},
                {"iosLink", read("ios_link")}}}};
}

}  // namespace server::backend
