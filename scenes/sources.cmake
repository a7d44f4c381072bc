# Sources of scenes/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(SCENES_SOURCES
  Autoplay.cpp
  GamePlayChat.cpp
  GamePlayPopups.cpp
  GamePlayScene.cpp
  GameSetup.cpp
  LanguageHandler.cpp
  Login.cpp
  LoginScene.cpp
  MatchDriver.cpp
  Menu.cpp
  MenuColorSetup.cpp
  MenuResources.cpp
  MenuScene.cpp
  Menu_PopupHandeller.cpp
  PopupRules.cpp
  PopupSettings.cpp
  PopupVariationPlayOffline.cpp
  ScenarioRunner.cpp
  SettingPopupHandeller.cpp
  SettingsScreens.cpp
  StakePopup.cpp
  UiKit.cpp
  VLog.cpp
)
