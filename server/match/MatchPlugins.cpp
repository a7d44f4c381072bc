/*
 * Ties the match plugin's name to a factory that builds a new plugin object per call: MatchRoom
 * with bank and settings, or a plain RoomPlugin.
 */
#include "server/match/MatchPlugins.h"

#include <memory>
#include <string>
#include <utility>

#include "protocol/RoomProtocol.h"
#include "server/match/MatchRoom.h"

namespace server {

void RegisterMatchPlugins(PluginRegistry& registry, std::shared_ptr<MatchBank> bank, MatchSettings settings) {
  if (bank)
    registry.Require(std::string(protocol::kMatchPluginName),
                     [bank](const std::string& lobby) { return bank->StakedLobby(lobby); });
  // Moves the bank, so this must come after Require: run first, it would leave `bank` null and
  // skip the staked-lobby rule.
  registry.Register(std::string(protocol::kMatchPluginName), [bank = std::move(bank), settings](const PluginSetup& setup) {
    return std::make_unique<MatchRoom>(setup, bank, settings);
  });
}

void RegisterMatchPlugins(PluginRegistry& registry) {
  registry.Register(std::string(protocol::kMatchPluginName),
                    [](const PluginSetup&) { return std::make_unique<RoomPlugin>(); });
}

}  // namespace server
