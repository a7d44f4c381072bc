#include "server/match/MatchPlugins.h"

#include <memory>
#include <string>

#include "protocol/RoomProtocol.h"
#include "server/match/MatchRoom.h"

namespace server {

void RegisterMatchPlugins(PluginRegistry& registry) {
  registry.Register(std::string(protocol::kMatchPluginName),
                    [](const PluginSetup& setup) { return std::make_unique<MatchRoom>(setup); });
}

}  // namespace server
