/*
 * Turns one server address into the three URLs the game needs. Choose takes the first candidate
 * text that Parse can split, and nothing else changes until Apply writes the result into the
 * manager's settings and two process-wide values.
 */
#include "online/ServerAddress.h"

#include "common/Constants.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "online/RoomServiceManager.h"
#include "services/InternetChecker.h"

std::optional<ServerAddress> ServerAddress::Parse(const std::string& text) {
  struct Scheme {
    const char* given;
    const char* ws;
    const char* http;
  };
  static constexpr Scheme kSchemes[] = {{"ws://", "ws://", "http://"},
                                        {"wss://", "wss://", "https://"},
                                        {"http://", "ws://", "http://"},
                                        {"https://", "wss://", "https://"}};
  for (const Scheme& s : kSchemes) {
    const std::string prefix = s.given;
    if (text.rfind(prefix, 0) != 0) continue;
    std::string host = text.substr(prefix.size());
    if (!host.empty() && host.back() == '/') host.pop_back();  // "http://host:7700/" is the same server
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == ':' || c == '[' || c == ']';
      // Only a host and a port: anything else would steer requests somewhere unexpected.
      if (!ok) return std::nullopt;
    }
    ServerAddress a;
    a.roomServiceUrl = std::string(s.ws) + host + "/ws";
    a.apiBaseUrl = std::string(s.http) + host + "/api/";
    a.healthUrl = std::string(s.http) + host + "/healthz";
    return a;
  }
  return std::nullopt;
}

ServerAddress ServerAddress::Choose(const std::string& commandLine) {
  // Text that does not parse falls through to the preference, with no log line here.
  if (!commandLine.empty())
    if (auto a = Parse(commandLine)) return *a;
  const std::string stored = eng::Prefs().GetString(PreferenceKey);
  if (!stored.empty()) {
    if (auto a = Parse(stored)) return *a;
    eng::log::Warn("the preference {} holds no server address ('{}'): the default is used", PreferenceKey, stored);
  }
  // Dereferenced without a check, so DefaultAddress must stay a text that Parse accepts.
  return *Parse(DefaultAddress);
}

void ServerAddress::Apply(RoomServiceManager& manager) const {
  manager.Settings.serverAddress = roomServiceUrl;
  Constants::SetBaseUrl(apiBaseUrl);
  InternetChecker::ReferencePageUrl = healthUrl;
  eng::log::Info("server: room service {}, API {}", roomServiceUrl, apiBaseUrl);
}
