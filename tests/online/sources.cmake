# Sources of tests/online/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_ONLINE_SOURCES
  AppStatusMonitorTest.cpp
  AutoplayProcessTest.cpp
  BackendClientTest.cpp
  EventControllerTest.cpp
  LoginSceneTest.cpp
  MenuMatchmakingTest.cpp
  RPCControllerTest.cpp
  RoomClientTest.cpp
  RoomClientTlsTest.cpp
  RoomServiceManagerTest.cpp
  RoomServiceTestSupport.cpp
  ServerRestartTest.cpp
  SplashFlowTest.cpp
  ServerAddressTest.cpp
)
