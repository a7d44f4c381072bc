# Sources of online/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(ONLINE_SOURCES
  AppStatusMonitor.cpp
  EventController.cpp
  IApplicationDialogManager.cpp
  ILoginScript.cpp
  IRoomServiceCallbacks.cpp
  RPCController.cpp
  RoomProperties.cpp
  RoomServiceEventSender.cpp
  RoomServiceHooks.cpp
  RoomServiceManager.cpp
  RoomServicePlayer.cpp
  RoomServiceSession.cpp
  ServerAddress.cpp
)
