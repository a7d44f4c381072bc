# Sources of tests/server/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_SERVER_SOURCES
  ConfigTest.cpp
  ConnectTest.cpp
  HttpTestClient.cpp
  JsonLimitsTest.cpp
  LobbyTest.cpp
  MatchRoomTest.cpp
  PasswordsTest.cpp
  PluginTest.cpp
  ProcessTest.cpp
  RebindOrderTest.cpp
  RoomTest.cpp
  ServerFixture.cpp
  SessionTokensTest.cpp
  SignInThrottleTest.cpp
  TestBackend.cpp
  TestPlugin.cpp
  TlsTest.cpp
  WebRpcPushTest.cpp
  WsTestClient.cpp
  store/LedgerCrashTest.cpp
  store/LedgerRaceTest.cpp
  store/LedgerTest.cpp
  store/StoreAccountsTest.cpp
  store/TestDatabase.cpp
)
