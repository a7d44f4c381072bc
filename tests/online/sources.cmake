# Sources of tests/online/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_ONLINE_SOURCES
  # The server's fixture and test plug-in, for the client against a real server (its test
  # clients and databases come with server_test_support).
  ../server/ServerFixture.cpp
  ../server/TestPlugin.cpp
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
  RoomServiceTestSupport.cpp
  ServerRestartTest.cpp
  SplashFlowTest.cpp
  ServerAddressTest.cpp
)
