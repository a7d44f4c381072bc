# Sources of scenes/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(SCENES_SOURCES
  ApplicationDialogManager.cpp
  Autoplay.cpp
  GamePlayChat.cpp
  GamePlayPopups.cpp
  GamePlayScene.cpp
  GameSetup.cpp
  Login.cpp
  LoginScene.cpp
  MaintanaceMessage.cpp
  MatchDriver.cpp
  Menu.cpp
  MenuColorSetup.cpp
  MenuResources.cpp
  MenuScene.cpp
  NotoificationForSplash.cpp
  PopupRules.cpp
  PopupVariationPlayOffline.cpp
  ScenarioRunner.cpp
  Splash.cpp
  SplashScene.cpp
  StakePopup.cpp
  UiKit.cpp
  UpdateApp.cpp
)
