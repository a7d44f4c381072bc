# Sources of tests/online/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_ONLINE_SOURCES
  # The server's test helpers, for the client against the real server and its stores.
  ../server/ServerFixture.cpp
  ../server/TestPlugin.cpp
  ../server/WsTestClient.cpp
  ../server/store/TestDatabase.cpp
  AppStatusMonitorTest.cpp
  AutoplayProcessTest.cpp
  BackendClientTest.cpp
  EventControllerTest.cpp
  LoginSceneTest.cpp
  MenuMatchmakingTest.cpp
  OnlineMatchMirrorTest.cpp
  RPCControllerTest.cpp
  RoomClientTest.cpp
  RoomClientTlsTest.cpp
  RoomServiceManagerTest.cpp
  ServerRestartTest.cpp
  SplashFlowTest.cpp
  ServerAddressTest.cpp
)
