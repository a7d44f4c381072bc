# Sources of tests/common/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_COMMON_SOURCES
  ApiAnswerModelsTest.cpp
  ConstantsTest.cpp
  GameModesTest.cpp
  PreferencesTest.cpp
  RoomModelsTest.cpp
  UserProfileTest.cpp
  UtilityTest.cpp
)
