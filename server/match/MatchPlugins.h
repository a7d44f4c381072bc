#pragma once

#include <memory>

#include "server/match/MatchBank.h"
#include "server/match/MatchSettings.h"
#include "server/rooms/PluginRegistry.h"

namespace server {

// The plug-ins ludo-server offers its rooms: the match logic of a game room under the name the
// game asks for in its room options, taking stakes and paying prizes through `bank` (null:
// matches without money). With a bank, rooms of its staked lobbies must load the match logic.
void RegisterMatchPlugins(PluginRegistry& registry, std::shared_ptr<MatchBank> bank, MatchSettings settings);

// The same name with no logic behind it: the room relays every event as sent, as a room without
// a plug-in does. For a server that has no match logic wired (and the client tests that use the
// room as a relay).
void RegisterMatchPlugins(PluginRegistry& registry);

}  // namespace server
