# Sources of scenes/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(SCENES_SOURCES
  Autoplay.cpp
  ButtonsAniamtion.cpp
  GamePlayChat.cpp
  GamePlayPopups.cpp
  GamePlayScene.cpp
  GameSetup.cpp
  MatchDriver.cpp
  Menu.cpp
  MenuBtnanimation.cpp
  MenuColorSetup.cpp
  MenuLayout.cpp
  MenuResources.cpp
  MenuScene.cpp
  PlayerSearchingScript.cpp
  PopupRules.cpp
  PopupVariationPlayOffline.cpp
  RotateBg.cpp
  ScenarioRunner.cpp
  StakePopup.cpp
  UiKit.cpp
)
