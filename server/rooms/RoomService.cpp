/*
 * Ties connections, users and rooms together for the whole server. A connection enters through
 * OpenSession, gets its user from BindUser, may change it through RebindUser and leaves through
 * SessionClosed; these keep the session, user and address tables in step under sessionsMutex_.
 * Push and EndSessions look up a user's live sessions there, then talk to them with the lock
 * released. MakeRoom builds a room with its plug-ins or explains why it can't. Start arms the
 * periodic work, and Shutdown stops it, shuts the rooms and then closes the connections.
 */
#include "server/rooms/RoomService.h"

#include <spdlog/spdlog.h>

#include <condition_variable>

#include "server/rooms/ClientSession.h"
#include "server/rooms/PluginRegistry.h"
#include "server/rooms/Room.h"

namespace server {
namespace {

SessionTokens MakeTokens(const ServerConfig& config) {
  std::chrono::seconds lifetime(config.sessionTtlS);
  if (!config.sessionSecret.empty()) return SessionTokens(config.sessionSecret, lifetime);
  spdlog::info("session_secret is not set: session tokens are signed with a key made at start and hold only "
               "until this process stops");
  return SessionTokens::WithRandomSecret(lifetime);
}

}  // namespace

// The parameter is moved into `config_` first, so everything after it reads `config_`, never
// `config`. Members are initialised in the order the class declares them, whatever the order here,
// so `config_` has to stay declared ahead of the members built from it.
RoomService::RoomService(ServerConfig config, const PluginRegistry& plugins, StrandFactory& strands,
                         std::shared_ptr<WebRpcForwarder> webRpc)
    : config_(std::move(config)),
      tokens_(MakeTokens(config_)),
      plugins_(plugins),
      strands_(strands),
      directory_(config_, metrics_),
      webRpc_(std::move(webRpc)),
      timerStrand_(strands.MakeStrand()),
      trustedProxies_(AddressSet::Parse(config_.trustedProxies)),
      unlimitedAddresses_(AddressSet::Parse(config_.unlimitedAddresses)) {}

RoomService::~RoomService() = default;

void RoomService::Every(std::chrono::milliseconds period, std::function<void()> work) {
  // Re-arms itself until the service stops; the timer strand keeps the ticks serial.
  auto tick = std::make_shared<std::function<void()>>();
  // The function holds itself only weakly: a strong pointer inside its own closure would be a
  // cycle that is never freed. The armed timer carries the strong one, so when a tick doesn't
  // re-arm, the last reference goes with it.
  std::weak_ptr<std::function<void()>> weakTick = tick;
  *tick = [this, period, work = std::move(work), weakTick] {
    if (stopping_) return;
    work();
    // Armed after the work is done, so slow work pushes the next tick back instead of letting
    // ticks pile up.
    if (auto again = weakTick.lock()) timerStrand_->After(period, [again] { (*again)(); });
  };
  timerStrand_->After(period, [tick] { (*tick)(); });
}

void RoomService::Start() {
  // Changes between two ticks go out together, so a busy lobby costs its members at most one list
  // per interval.
  Every(std::chrono::milliseconds(config_.lobbyListIntervalMs), [this] { directory_.PublishChangedLobbies(); });
  Every(std::chrono::seconds(1), [this] { metrics_.Tick(); });
}

void RoomService::Shutdown(std::chrono::steady_clock::time_point deadline) {
  stopping_ = true;
  // Each room posts its participants' leftRoom from its own strand; a close posted before that
  // would overtake it and the message would find the connection closing. So the closes wait
  // until every room has posted, and come after it on each connection's strand.
  struct Pending {
    std::mutex mutex;
    std::condition_variable allShut;
    size_t rooms = 0;
  };
  // Shared with the callbacks because a room may finish after the deadline, when this function has
  // already returned.
  auto pending = std::make_shared<Pending>();
  auto rooms = directory_.RemoveAll();
  pending->rooms = rooms.size();
  for (auto& room : rooms) {
    room->Shut([pending] {
      std::lock_guard lock(pending->mutex);
      if (--pending->rooms == 0) pending->allShut.notify_all();
    });
  }
  rooms.clear();
  {
    std::unique_lock lock(pending->mutex);
    // The predicate is tested before sleeping, so having no rooms, or rooms that all finished
    // already, doesn't wait for a notification that won't come again. The lock is held again on
    // return, which lets the warning read the count.
    if (!pending->allShut.wait_until(lock, deadline, [&] { return pending->rooms == 0; }))
      spdlog::warn("{} rooms did not shut in time; their participants are closed without leftRoom", pending->rooms);
  }
  std::vector<std::shared_ptr<ClientSession>> open;
  {
    std::lock_guard lock(sessionsMutex_);
    for (auto& [id, slot] : sessions_)
      if (auto session = slot.session.lock()) open.push_back(std::move(session));
  }
  for (auto& session : open) session->CloseConnection(CloseCode::GoingAway, "server shutting down");
}

// The key under which an address is counted; empty means it is not counted, and the callers skip
// their limits for it. The port goes first, so connections from one host don't look like different
// addresses.
std::string RoomService::SourceOf(const std::string& remote) const {
  std::string address = AddressSet::WithoutPort(remote);
  if (unlimitedAddresses_.Contains(address)) return {};
  return AddressSet::SourceKey(address);
}

// The table keeps only a weak pointer, so the caller has to hold the returned session. It is
// returned even when over the limit, with its close already requested.
std::shared_ptr<ClientSession> RoomService::OpenSession(std::weak_ptr<Connection> connection,
                                                        std::shared_ptr<Strand> strand, bool secure) {
  std::string source;
  if (auto open = connection.lock()) source = SourceOf(open->RemoteAddress());
  std::shared_ptr<ClientSession> session;
  bool overLimit = false;
  {
    std::lock_guard lock(sessionsMutex_);
    uint64_t id = nextSessionId_++;
    session = std::make_shared<ClientSession>(*this, std::move(connection), std::move(strand), id, secure, source);
    sessions_[id] = SessionSlot{session, source, false};
    // Incremented before comparing: with a limit of 2, the third connection makes the count 3 and
    // is turned away.
    if (!source.empty()) overLimit = ++sources_[source].connections > config_.maxConnectionsPerAddress;
    Metrics::Add(metrics_.connectionsOpen, 1);
    Metrics::Add(metrics_.connectionsTotal);
  }
  if (overLimit) {
    // Counted until it is gone, like any connection, so a burst cannot slip past the count.
    Metrics::Add(metrics_.errorsLimited);
    session->CloseConnection(CloseCode::Policy, "too many connections from this address");
  }
  return session;
}

// Call with sessionsMutex_ held. The slot's flag remembers whether it was counted, so repeating a
// call changes nothing and a session that was never a guest takes nothing off.
void RoomService::CountGuest(SessionSlot& slot, bool guest) {
  if (slot.guest == guest) return;
  slot.guest = guest;
  if (slot.source.empty()) return;
  auto load = sources_.find(slot.source);
  if (load == sources_.end()) return;
  if (guest)
    ++load->second.guests;
  else
    --load->second.guests;
}

// False means the address has its full number of guests, and nothing was recorded. An uncounted
// address has no entry in `sources_`, so its guests are not limited.
bool RoomService::BindUser(uint64_t sessionId, const std::string& userId) {
  std::lock_guard lock(sessionsMutex_);
  auto slot = sessions_.find(sessionId);
  if (slot != sessions_.end() && SessionTokens::IsGuestId(userId)) {
    auto load = sources_.find(slot->second.source);
    if (load != sources_.end() && load->second.guests >= config_.maxGuestsPerAddress) return false;
    CountGuest(slot->second, true);
  }
  sessionsByUser_.emplace(userId, sessionId);
  return true;
}

void RoomService::RebindUser(uint64_t sessionId, const std::string& from, const std::string& to) {
  std::lock_guard lock(sessionsMutex_);
  auto [first, last] = sessionsByUser_.equal_range(from);
  // A user can have several connections, so only the pair of this session goes. The loop must stop
  // there, as erasing invalidates the iterator.
  for (auto it = first; it != last; ++it) {
    if (it->second == sessionId) {
      sessionsByUser_.erase(it);
      break;
    }
  }
  sessionsByUser_.emplace(to, sessionId);
  // A sign-in frees a guest place; a sign-out takes one even past the limit (it cannot fail).
  if (auto slot = sessions_.find(sessionId); slot != sessions_.end()) CountGuest(slot->second, SessionTokens::IsGuestId(to));
}

void RoomService::SessionClosed(uint64_t sessionId, const std::string& userId) {
  std::lock_guard lock(sessionsMutex_);
  if (auto slot = sessions_.find(sessionId); slot != sessions_.end()) {
    // Has to precede the connection count: CountGuest needs the address entry, which is erased
    // with its last connection. A second call for the same id finds no slot and counts nothing
    // twice.
    CountGuest(slot->second, false);
    if (auto load = sources_.find(slot->second.source); load != sources_.end() && --load->second.connections == 0)
      sources_.erase(load);
    sessions_.erase(slot);
    Metrics::Add(metrics_.connectionsOpen, -1);
  }
  auto [first, last] = sessionsByUser_.equal_range(userId);
  for (auto it = first; it != last; ++it) {
    if (it->second == sessionId) {
      sessionsByUser_.erase(it);
      break;
    }
  }
}

size_t RoomService::ConnectionCount() const {
  std::lock_guard lock(sessionsMutex_);
  return sessions_.size();
}

std::vector<std::shared_ptr<ClientSession>> RoomService::SessionsOf(const std::string& userId) const {
  std::vector<std::shared_ptr<ClientSession>> live;
  std::lock_guard lock(sessionsMutex_);
  auto [first, last] = sessionsByUser_.equal_range(userId);
  for (auto it = first; it != last; ++it) {
    auto session = sessions_.find(it->second);
    if (session == sessions_.end()) continue;
    if (auto s = session->second.session.lock()) live.push_back(std::move(s));
  }
  return live;
}

// The message is serialised once for all targets. The result counts sessions it was handed to, not
// deliveries.
size_t RoomService::Push(const std::string& userId, const Json& data, const char* from) {
  const std::vector<std::shared_ptr<ClientSession>> targets = SessionsOf(userId);
  if (targets.empty()) return 0;
  Messages::Text text = Messages::Dump({{"op", protocol::ops::kPush}, {"from", from}, {"data", data}});
  // A session may have been rebound to another user since the lookup released the lock, so the
  // intended user goes along.
  for (auto& session : targets) session->Push(userId, text);
  Metrics::Add(metrics_.pushMessages, targets.size());
  return targets.size();
}

// `sessionId` and `generation` are not applied here but passed to each session; the result counts
// all the user's live sessions that were asked.
size_t RoomService::EndSessions(const std::string& userId, const std::string& sessionId, int64_t generation) {
  const std::vector<std::shared_ptr<ClientSession>> targets = SessionsOf(userId);
  // What the game takes for "signed out": the same message as a sign-in on another device.
  const Json envelope = {{"Status", true}, {"Message", "Logout"}, {"Method", "logout"}, {"ActionCode", 0},
                         {"Data", {{"Msg", "Your session has ended; sign in again"}}}};
  // The envelope travels as a string inside the JSON, so it is dumped twice and the receiver
  // parses `jsondata` separately.
  Messages::Text text = Messages::Dump(
      {{"op", protocol::ops::kPush}, {"from", "admin"}, {"data", {{"jsondata", envelope.dump()}}}});
  for (auto& session : targets) session->EndSession(userId, sessionId, generation, text);
  return targets.size();
}

// Returns null with `failure` set whenever the room can't be made. The room is not yet in the
// directory.
std::shared_ptr<Room> RoomService::MakeRoom(const std::string& name, const std::string& lobby,
                                            const RoomOptions& options, std::optional<Failure>& failure) {
  std::vector<Room::NamedPlugin> loaded;
  PluginSetup setup{name, lobby, options.maxPlayers, options.customProperties};
  // A lobby that plays for stakes has only rooms whose match logic takes and pays them.
  if (auto missing = plugins_.MissingFor(lobby, options.plugins)) {
    failure = Failure{ErrorCode::PluginError, "rooms of lobby " + lobby + " play for stakes and need the plug-in \"" +
                                                  *missing + "\""};
    return nullptr;
  }
  for (const std::string& pluginName : options.plugins) {
    if (!plugins_.Has(pluginName)) {
      if (config_.missingPlugins == "refuse") {
        failure = Failure{ErrorCode::PluginMissing, "plug-in \"" + pluginName + "\" is not available"};
        return nullptr;
      }
      spdlog::warn("room {}: plug-in \"{}\" is not available; the room goes on without it", name, pluginName);
      continue;
    }
    try {
      auto plugin = plugins_.Create(pluginName, setup);
      // Caught by the general handler below, so a null plug-in is logged, counted and refused like
      // a factory that threw.
      if (!plugin) throw std::runtime_error("the factory made nothing");
      loaded.emplace_back(pluginName, std::move(plugin));
    } catch (const PluginRefusal& e) {
      // A plug-in's deliberate refusal reaches the requester in its own words and isn't counted as
      // an error; other exceptions are logged in full and answered with a general message.
      failure = Failure{ErrorCode::PluginError, e.what()};
      return nullptr;
    } catch (const std::exception& e) {
      spdlog::error("room {}: plug-in \"{}\" could not be made: {}", name, pluginName, e.what());
      Metrics::Add(metrics_.errorsPlugin);
      failure = Failure{ErrorCode::PluginError, "plug-in \"" + pluginName + "\" failed to start"};
      return nullptr;
    }
  }
  // The first check saw the names asked for; this one sees what was really made. If the lobby
  // needs B and the options list A and B, but B is not available and missing plug-ins are
  // tolerated, the first check passes, the loop skips B, and `made` holds only A, so the room is
  // refused here.
  std::vector<std::string> made;
  for (const auto& [pluginName, plugin] : loaded) made.push_back(pluginName);
  if (auto missing = plugins_.MissingFor(lobby, made)) {
    failure = Failure{ErrorCode::PluginError, "plug-in \"" + *missing + "\" is not available"};
    return nullptr;
  }
  return std::make_shared<Room>(*this, strands_.MakeStrand(), name, lobby, options, std::move(loaded));
}

}  // namespace server
