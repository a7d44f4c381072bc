/*
 * Keeps plug-in factories and lobby requirements, and answers from them which plug-ins exist and
 * which required one a room still lacks; registration fills the two containers, which the const
 * lookups then read without a lock.
 */
#include "server/rooms/PluginRegistry.h"

#include <algorithm>

namespace server {

void PluginRegistry::Register(const std::string& name, PluginFactory factory) {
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
  for (const auto& [name, factory] : factories_) names.push_back(name);
  return names;
}

void PluginRegistry::Require(const std::string& name, std::function<bool(const std::string& lobby)> applies) {
  required_.emplace_back(name, std::move(applies));
}

// Requirements are tried in the order they were added and the first unmet one is returned;
// `applies` runs only when the plug-in is absent from `plugins`.
std::optional<std::string> PluginRegistry::MissingFor(const std::string& lobby,
                                                      const std::vector<std::string>& plugins) const {
  for (const auto& [name, applies] : required_)
    if (std::find(plugins.begin(), plugins.end(), name) == plugins.end() && applies(lobby)) return name;
  return std::nullopt;
}

}  // namespace server
