/*
 * Keeps plug-in factories in a map by name and runs the matching one for each Create call.
 */
#include "server/rooms/PluginRegistry.h"

namespace server {

void PluginRegistry::Register(const std::string& name, PluginFactory factory) {
  // Registering a name again replaces its earlier factory.
  factories_[name] = std::move(factory);
}

bool PluginRegistry::Has(const std::string& name) const { return factories_.count(name) > 0; }

std::unique_ptr<RoomPlugin> PluginRegistry::Create(const std::string& name, const PluginSetup& setup) const {
  auto it = factories_.find(name);
  if (it == factories_.end()) return nullptr;
  return it->second(setup);
}

std::vector<std::string> PluginRegistry::Names() const {
  std::vector<std::string> names;
  // The map is ordered, so the names come out sorted.
  for (const auto& [name, factory] : factories_) names.push_back(name);
  return names;
}

}  // namespace server
