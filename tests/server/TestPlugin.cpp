/*
 * Implements a room plug-in that tests steer from the client side: property keys decide how its
 * request hooks answer, and event codes make it call back into the room. The factory hands the
 * same PluginLog to each plug-in instance, so lines from several rooms land in one list, guarded
 * by the log's own mutex. A test registers the plug-in, drives clients, then compares the logged
 * lines or the messages the clients got.
 */
#include "tests/server/TestPlugin.h"

#include <stdexcept>

namespace servertest {

using server::ErrorCode;
using server::EventDecision;
using server::HookVerdict;
using server::JoinKind;
using server::Json;
using server::LeaveReason;
using server::PlayerInfo;
using server::RoomContext;

void PluginLog::Add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

// Returns a copy made under the lock, so a test can walk it while hooks keep adding lines.
std::vector<std::string> PluginLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

namespace {

class TestPlugin : public server::RoomPlugin {
 public:
  // Only the presence of the key counts: {"failCreate": false} refuses the room as well.
  TestPlugin(std::shared_ptr<PluginLog> log, const server::PluginSetup& setup)
      : log_(std::move(log)), failCreate_(setup.properties.contains("failCreate")) {}

  void OnCreated(RoomContext& room) override {
    // Thrown before the log call, so a refused room leaves no "created" line.
    if (failCreate_) throw std::runtime_error("refused on purpose");
    log_->Add("created " + room.Name());
  }
  // Logs before deciding, so a refused or throwing request still leaves its "asked" line. A joiner
  // holding both keys throws, since that check comes first.
  HookVerdict OnJoinRequest(RoomContext& room, const PlayerInfo& c, JoinKind kind) override {
    log_->Add(std::string(kind == JoinKind::Join ? "asked join " : "asked rejoin ") + std::to_string(c.actor) + " " +
              c.userId);
    if (c.properties.contains(kThrowOnJoin)) throw std::runtime_error("admission failure on purpose");
    // A string is used as it stands and any other value as its JSON text: "full" gives the reason
    // full and 7 gives 7. Calling dump() on the string would add quotes.
    if (auto it = c.properties.find(kRefuseMe); it != c.properties.end())
      return HookVerdict::Refuse(it->is_string() ? it->get<std::string>() : it->dump());
    if (kind == JoinKind::Rejoin && room.Properties().contains(kNoRejoins))
      return HookVerdict::Refuse("no rejoins in this room", ErrorCode::RoomClosed);
    return HookVerdict::Allow();
  }
  HookVerdict OnRoomPropertiesChangeRequest(RoomContext&, int, const Json& changes, std::optional<bool>,
                                            std::optional<bool>) override {
    if (changes.contains(kThrowOnChange)) throw std::runtime_error("veto failure on purpose");
    if (changes.contains(kForbidden)) return HookVerdict::Refuse("forbidden is the plug-in's to set");
    return HookVerdict::Allow();
  }
  void OnJoined(RoomContext&, const PlayerInfo& p) override {
    log_->Add("joined " + std::to_string(p.actor) + " " + p.userId + " " + p.properties.dump());
  }
  void OnLeft(RoomContext&, const PlayerInfo& p, LeaveReason reason) override {
    // Every reason other than Left and TimeToLive is logged as "removed".
    const char* why = reason == LeaveReason::Left ? "left" : reason == LeaveReason::TimeToLive ? "ttl" : "removed";
    log_->Add("left " + std::to_string(p.actor) + " " + why);
  }
  void OnInactive(RoomContext&, const PlayerInfo& p) override { log_->Add("inactive " + std::to_string(p.actor)); }
  void OnRejoined(RoomContext&, const PlayerInfo& p) override { log_->Add("rejoined " + std::to_string(p.actor)); }
  void OnRoomPropertiesChanged(RoomContext&, int actor, const Json& changes) override {
    log_->Add("roomProperties " + std::to_string(actor) + " " + changes.dump());
  }
  void OnPlayerPropertiesChanged(RoomContext&, const PlayerInfo& p, const Json& changes) override {
    log_->Add("playerProperties " + std::to_string(p.actor) + " " + changes.dump());
  }
  void OnRemoved(RoomContext& room) override { log_->Add("removed " + room.Name()); }

  // The control codes return Drop so that clients see just the effect, not the event that asked
  // for it: content sent with 200 arrives as 201 alone.
  EventDecision OnEvent(RoomContext& room, int sender, uint8_t code, const Json& content) override {
    switch (code) {
      case kAnswer:
        room.SendEventToAll(kAnswered, content);
        return EventDecision::Drop;
      case kSwallow:
        return EventDecision::Drop;
      case kSetProps:
        room.SetRoomProperties(content);
        return EventDecision::Drop;
      case kClose:
        room.CloseRoom();
        return EventDecision::Drop;
      case kRemoveMe:
        room.RemovePlayer(sender);
        return EventDecision::Drop;
      case kTimer: {
        RoomContext* r = &room;
        // The callback runs after this hook has returned, so it holds the room's address and
        // relies on the room still existing when the timer fires.
        room.StartTimer(std::chrono::milliseconds(content.get<int>()), [r] { r->SendEventToAll(kTimerFired, "timer"); });
        return EventDecision::Drop;
      }
      case kPush:
        room.Push(content["userId"].get<std::string>(), content["data"]);
        return EventDecision::Drop;
      case kOnlyMe:
        room.SendEvent(kOnlyMeAnswer, "only you", {sender});
        return EventDecision::Drop;
      case kThrow:
        throw std::runtime_error("hook failure on purpose");
      default:
        return EventDecision::Deliver;
    }
  }

 private:
  std::shared_ptr<PluginLog> log_;
  bool failCreate_;
};

}  // namespace

void RegisterTestPlugin(server::PluginRegistry& registry, std::shared_ptr<PluginLog> log) {
  registry.Register("TestPlugin", [log](const server::PluginSetup& setup) {
    return std::make_unique<TestPlugin>(log, setup);
  });
}

}  // namespace servertest
