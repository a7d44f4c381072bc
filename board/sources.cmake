# Sources of board/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(BOARD_SOURCES
  ActionTimeController.cpp
  DiceController.cpp
  ExitGameHandeller.cpp
  ExitPopupTeamUp.cpp
  GameClosePopUp.cpp
  GameController.cpp
  GameControllerEnd.cpp
  GameControllerOnline.cpp
  GameControllerTimers.cpp
  GameSoundManger.cpp
  GameSounds.cpp
  Info_PopupHandeller.cpp
  Kill1ToEnterHnadeller.cpp
  PinAnimator.cpp
  PinContainerHandller.cpp
  PinHandeller.cpp
  PlayerController.cpp
  PopUpHandeler.cpp
  ResponsePopupHandeller.cpp
  SoundClips.cpp
  WinHandeler_PlayOffline.cpp
  WinPrizePopup.cpp
)
