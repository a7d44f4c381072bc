#pragma once

#include "server/rooms/PluginRegistry.h"

namespace server {

// The plug-ins ludo-server offers its rooms. Today one: the match logic of a game room under
// the name the game asks for in its room options.
void RegisterMatchPlugins(PluginRegistry& registry);

}  // namespace server
