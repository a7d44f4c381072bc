#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/rooms/PluginRegistry.h"
#include "server/rooms/RoomPlugin.h"

namespace servertest {

// What the test plug-in saw, across all its rooms, in order.
class PluginLog {
 public:
  void Add(std::string line);
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Event codes the test plug-in acts on (any other code is delivered as sent).
enum TestCode : uint8_t {
  kAnswer = 200,        // dropped; the plug-in answers with 201 to all, same content
  kAnswered = 201,
  kSwallow = 202,       // dropped
  kSetProps = 203,      // content merged into the room properties by the plug-in
  kClose = 204,         // the plug-in closes the room
  kRemoveMe = 205,      // the plug-in removes the sender
  kTimer = 206,         // after content milliseconds the plug-in sends 207 "timer" to all
  kTimerFired = 207,
  kPush = 208,          // content {"userId", "data"}: the plug-in pushes
  kOnlyMe = 209,        // the plug-in sends 210 to the sender alone
  kOnlyMeAnswer = 210,
  kThrow = 211,         // the hook throws; the event is still delivered
};

// Keys the test plug-in's request hooks act on.
// A joiner whose properties hold kRefuseMe is refused with that value as the reason (32752);
// one whose properties hold kThrowOnJoin makes the hook throw.
inline constexpr const char* kRefuseMe = "refuseMe";
inline constexpr const char* kThrowOnJoin = "throwOnJoin";
// While the room properties hold kNoRejoins, rejoins are refused with 32764.
inline constexpr const char* kNoRejoins = "noRejoins";
// A room-property change holding kForbidden is vetoed (32752); one holding kThrowOnChange makes
// the hook throw.
inline constexpr const char* kForbidden = "forbidden";
inline constexpr const char* kThrowOnChange = "throwOnChange";

// Registers "TestPlugin". Its OnCreated refuses rooms whose properties hold "failCreate".
void RegisterTestPlugin(server::PluginRegistry& registry, std::shared_ptr<PluginLog> log);

}  // namespace servertest
