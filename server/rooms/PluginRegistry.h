#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/Json.h"
#include "server/rooms/RoomPlugin.h"

namespace server {

// What a plug-in is told when its room is made.
struct PluginSetup {
  std::string roomName;
  std::string lobby;
  int maxPlayers = 0;
  Json properties = Json::object();
};

using PluginFactory = std::function<std::unique_ptr<RoomPlugin>(const PluginSetup&)>;

// What a factory throws when it will not make its room (a stake the server does not offer,
// say): the room is not made and its creator is refused with 32752 and this reason.
struct PluginRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Plug-ins by name. Filled before the server starts and only read afterwards.
class PluginRegistry {
 public:
  void Register(const std::string& name, PluginFactory factory);
  bool Has(const std::string& name) const;
  // Null when the name is unknown; a factory's exception passes to the caller.
  std::unique_ptr<RoomPlugin> Create(const std::string& name, const PluginSetup& setup) const;
  std::vector<std::string> Names() const;

  // Rooms of a lobby for which `applies` answers true must load the plug-in `name` (the match
  // logic of a lobby that plays for stakes); `applies` is called from any thread.
  void Require(const std::string& name, std::function<bool(const std::string& lobby)> applies);
  // The plug-in a room of `lobby` must load and that `plugins` lacks, if any.
  std::optional<std::string> MissingFor(const std::string& lobby, const std::vector<std::string>& plugins) const;

 private:
  std::map<std::string, PluginFactory> factories_;
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> required_;
};

}  // namespace server
