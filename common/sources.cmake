# Sources of common/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(COMMON_SOURCES
  ApiAnswerModels.cpp
  Constants.cpp
  GameModes.cpp
  JsonFieldReader.cpp
  MemoryRoomPlayer.cpp
  PictureLoader.cpp
  PlayerModels.cpp
  Preferences.cpp
  RoomEventSender.cpp
  RoomModels.cpp
  RoomPlayer.cpp
  RoomSession.cpp
  UpdatePlayerProfile.cpp
  UserProfile.cpp
  Utility.cpp
  WebRpcModels.cpp
)
