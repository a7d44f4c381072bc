# Sources of server/, one per line: the `server` library, then ludo-server's main. Every .cpp
# under the folder must be listed: configuring fails on one that is missing, so none is left out silently.
set(SERVER_SOURCES
  HttpEndpoints.cpp
  Metrics.cpp
  Server.cpp
  auth/Passwords.cpp
  auth/SessionTokens.cpp
  auth/SignInThrottle.cpp
  config/ServerConfig.cpp
  match/MatchPlugins.cpp
  match/MatchRoom.cpp
  net/AsioStrand.cpp
  net/AsioStrandFactory.cpp
  net/HttpSession.cpp
  net/HttpWebRpcForwarder.cpp
  net/Listener.cpp
  net/WsSession.cpp
  rooms/ClientSession.cpp
  rooms/JsonLimits.cpp
  rooms/Messages.cpp
  rooms/NameRules.cpp
  rooms/PluginRegistry.cpp
  rooms/Room.cpp
  rooms/RoomDirectory.cpp
  rooms/RoomOptions.cpp
  rooms/RoomService.cpp
  store/ConnectionPool.cpp
  store/Ledger.cpp
  store/Migrations.cpp
  store/PostgresConnection.cpp
  store/PostgresStore.cpp
  store/SqlConnection.cpp
  store/SqlStore.cpp
  store/SqliteConnection.cpp
  store/SqliteStore.cpp
)
set(SERVER_MAIN main.cpp)
