#pragma once

#include <functional>
#include <map>
#include <memory>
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

// Plug-ins by name. Filled before the server starts and only read afterwards.
class PluginRegistry {
 public:
  void Register(const std::string& name, PluginFactory factory);
  bool Has(const std::string& name) const;
  // Null when the name is unknown; a factory's exception passes to the caller.
  std::unique_ptr<RoomPlugin> Create(const std::string& name, const PluginSetup& setup) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, PluginFactory> factories_;
};

}  // namespace server
