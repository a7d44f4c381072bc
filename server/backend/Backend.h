#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/Json.h"
#include "server/auth/Passwords.h"
#include "server/auth/SignInThrottle.h"
#include "server/backend/BackendConfig.h"
#include "server/store/Ledger.h"
#include "server/store/Store.h"

namespace server::backend {

class Countries;
class Pictures;

// What the backend may ask the room service: who waits where, where a player sits, how many
// are online. Inside ludo-server it reads the room directory; a separate backend has none and
// answers as if nobody were in a room.
class RoomKnowledge {
 public:
  struct Room {
    std::string lobby;
    int maxPlayers = 0;
    std::vector<std::string> seated;
  };
  virtual ~RoomKnowledge() = default;
  virtual std::optional<Room> RoomNamed(const std::string& name) = 0;
  virtual size_t WaitingIn(const std::string& lobby) = 0;
  virtual std::vector<std::string> RoomsOf(const std::string& userId) = 0;
  virtual size_t OnlinePlayers() = 0;
  virtual size_t OnlineTables() = 0;
};

// Sessions that ended, for the room service to end the live connections that hold them: one
// session (a logout) or, with no session id, every session of the account older than
// `generation` (a password change).
struct SessionEnd {
  std::string userId;
  std::string sessionId;
  int64_t generation = 0;
};

// Delivers a push message to every connection of a user (the room service's push channel).
class Pusher {
 public:
  virtual ~Pusher() = default;
  virtual void Push(const std::string& userId, const Json& data) = 0;
  // Tells the connections of an ended session to sign in again and closes them.
  virtual void EndSessions(const SessionEnd& end) { (void)end; }
};

// Who asks: the identity the room service bound the connection to (or the session token of an
// HTTP request proved), never what the request says of itself. `sessionId` and `generation`
// name the session the connection or token holds; with an empty session id nothing is checked
// (a caller inside the server that speaks for nobody's session).
struct Caller {
  Caller() = default;
  Caller(std::string user, std::string from, std::string session = {}, int64_t sessionGeneration = 0)
      : userId(std::move(user)), address(std::move(from)), sessionId(std::move(session)), generation(sessionGeneration) {}
  std::string userId;
  std::string address;
  std::string sessionId;
  int64_t generation = 0;
  bool IsGuest() const;
};

// An operation's outcome in the envelope's terms: `status` false carries a message a person can
// read. `bindUser` tells the room service whom the connection acts for from now on.
struct Reply {
  bool status = true;
  std::string message;
  Json data = "";
  std::optional<std::string> bindUser;
  // With bindUser: the session generation the connection's new token carries.
  std::optional<int64_t> bindGeneration;
  // Sessions this operation ended, whose live connections go once the answer is on its way.
  std::optional<SessionEnd> ended;

  static Reply Ok(Json data, std::string message = "Success") { return Reply{true, std::move(message), std::move(data), {}, {}, {}}; }
  static Reply Refused(std::string message) { return Reply{false, std::move(message), "", {}, {}, {}}; }
};

// The account backend's core: every web RPC operation and HTTP API request is one call here,
// over the store. Safe to call from many threads at once. Blocking (store, password hashing):
// callers run it off the network threads.
class Backend {
 public:
  using Clock = std::function<int64_t()>;  // unix seconds

  struct Parts {
    store::Store* store = nullptr;
    BackendConfig config;
    std::shared_ptr<const Countries> countries;  // may be null: no country list
    std::shared_ptr<const Pictures> pictures;    // may be null: no avatars or flags
    std::shared_ptr<RoomKnowledge> rooms;         // may be null: nobody is in a room
    std::shared_ptr<Pusher> pusher;               // may be null: no sign-out pushes
    std::string publicUrl;                        // "http://host:port/api/"
    Clock now;                                    // null: the system clock
    passwords::Cost passwordCost = passwords::Interactive();
    // How long a session token holds (session_ttl_s): an ended session is remembered that long.
    int64_t sessionTtlS = 7 * 24 * 3600;
    SignInThrottle::Settings throttle;
  };

  explicit Backend(Parts parts);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // A web RPC: `body` is the request envelope text {"Method","ActionCode","Data"}; the answer is
  // the answer envelope {"Status","Message","Method","ActionCode","Data"}.
  struct RpcOutcome {
    std::string body;
    std::optional<std::string> bindUser;
    std::optional<int64_t> bindGeneration;
    std::optional<SessionEnd> ended;
  };
  // A caller whose session has ended gets "Logout" and is unbound, whatever it asked.
  RpcOutcome WebRpc(const std::string& name, const std::string& body, const Caller& caller);

  // Whether the caller's session is still live (true for a caller without a session id): one
  // store read. An error when the store cannot say.
  store::Result<bool> SessionLive(const Caller& caller);
  // Ends the live connections of sessions an operation ended (through the pusher); run after
  // the operation's answer was handed on, so the caller's own connection rebinds first.
  void EndLiveSessions(const SessionEnd& end);

  // The operations by name; `data` is the envelope's Data (an object of texts, or "").
  Reply Operation(const std::string& method, const Json& data, const Caller& caller);

  // HTTP API (paths below /api/). Answers are the JSON bodies of the API's models.
  Json ManageUser(const std::map<std::string, std::string>& form, const Caller& caller);
  Json GameBetDeduct(const std::map<std::string, std::string>& form, const Caller& caller);
  Json Notices(bool maintenanceOnly);
  Json AppVersion();

  // The statistics of a user as the game shows them, for the match logic and the API.
  struct Standing {
    store::Account account;
    store::PlayerStats stats;
    std::string level;
    std::string league;
    std::string winRate;
  };
  store::Result<Standing> StandingOf(const std::string& userId);
  store::Result<Standing> StandingFrom(const store::Account& account);
  static Standing StandingFrom(const store::Account& account, const store::PlayerStats& stats);

  store::Store& Store() { return store_; }
  store::Ledger& Ledger() { return ledger_; }
  const BackendConfig& Config() const { return config_; }
  // A picture path ("pictures/avatars/avatar-01.png") as the address players load it from.
  std::string PictureUrl(const std::string& path) const;
  const backend::Pictures* PictureFiles() const { return pictures_.get(); }
  // Before the first request only: the address is not guarded.
  void SetPublicUrl(std::string url) { publicUrl_ = std::move(url); }
  int64_t Now() const { return now_(); }

 private:
  struct Operations;

  static Reply SessionEnded();
  Reply SignIn(const Json& data, const Caller& caller);
  Reply UserData(const Json& data, const Caller& caller);
  Reply CountryList();
  Reply CountryUpdate(const Json& data, const Caller& caller);
  Reply AvatarImages();
  Reply UpdateUserData(const Json& data, const Caller& caller);
  Reply VideoBonusGold();
  Reply FacebookFriends(const Json& data, const Caller& caller);
  Reply BuddyList(const Json& data, const Caller& caller);
  Reply BuddyDetails(const Json& data, const Caller& caller);
  Reply ChangeBuddy(const Json& data, const Caller& caller, bool add);
  Reply ChallengeFriend(const Json& data, const Caller& caller);
  Reply BetList(const Json& data);
  Reply RedeemReferral(const Json& data, const Caller& caller);
  Reply LeaguePlayers(const Caller& caller);
  Reply RedeemVideoBonus(const Json& data, const Caller& caller);
  Reply TeamUpRoom(const Json& data, const Caller& caller);
  Reply TeamUpPresence(const Json& data, const Caller& caller);
  Reply Withdrawal(const Json& data, const Caller& caller);
  Reply RoomName(const Json& data, const Caller& caller);
  Reply Logout(const Json& data, const Caller& caller);
  Reply ChangePassword(const Json& data, const Caller& caller);
  Reply AgentNumber(const Json& data, const Caller& caller);

  // The caller's own account, when `claimed` (the request's user id field) names the caller.
  store::Result<store::Account> OwnAccount(const Json& data, const char* field, const Caller& caller,
                                           std::string& refusal);
  Json ProfileOf(const store::Account& account);
  Json PlayerDetails(const Standing& standing, const std::string& viewerId);
  Json CountryOf(const std::string& countryId) const;
  Json TeamUpJson(const store::TeamUpTable& table) const;

  store::Store& store_;
  store::Ledger ledger_;
  BackendConfig config_;
  std::shared_ptr<const Countries> countries_;
  std::shared_ptr<const Pictures> pictures_;
  std::shared_ptr<RoomKnowledge> rooms_;
  std::shared_ptr<Pusher> pusher_;
  std::string publicUrl_;
  Clock now_;
  passwords::Cost passwordCost_;
  int64_t sessionTtlS_;
  SignInThrottle throttle_;
};

}  // namespace server::backend
