// Where the client finds ludo-server: the room service's WebSocket address and the HTTP API's
// base address, both taken from one server address ("ws://host:port", "wss://host:port",
// "http://host:port" or "https://host:port"). The command line's --server wins over the
// preference "ServerAddress"; with neither the client talks to the loopback server.
#pragma once

#include <optional>
#include <string>

class RoomServiceManager;

class ServerAddress {
 public:
  static inline const std::string PreferenceKey = "ServerAddress";
  static inline const std::string DefaultAddress = "ws://127.0.0.1:7700";

  std::string roomServiceUrl;  // e.g. ws://127.0.0.1:7700/ws
  std::string apiBaseUrl;      // e.g. http://127.0.0.1:7700/api/ (ends with '/')
  std::string healthUrl;       // e.g. http://127.0.0.1:7700/healthz

  // None for text that is no plain address of those forms: another scheme, no host, a path,
  // a query, user info, spaces or control characters.
  static std::optional<ServerAddress> Parse(const std::string& text);
  // The command line's address when given (it must parse: the caller reports it otherwise),
  // else the preference's (one that does not parse is logged and skipped), else the default.
  static ServerAddress Choose(const std::string& commandLine);

  // Points the room service wrapper and the HTTP API client at this server, and the connection
  // check at its health page: the check then measures the way to the servers the player uses,
  // and signing in asks no third party.
  void Apply(RoomServiceManager& manager) const;
};
