// Carries out one move of one chosen pin: lifting it out of its home area or walking it cell
// by cell, then the capture check, the win check, the layout of shared cells and the win box,
// and the turn hand-over.
#pragma once

#include <array>
#include <vector>

#include "common/RoomModels.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class PinHandeller;
class PinContainerHandller;

class PinMovement : public eng::Behaviour {
 public:
  static PinMovement* Instance;
  static bool PinMove;         // a pin has been chosen for the current roll
  static bool IsRepeatMyTurn;  // reported with an online choice

  eng::Ref<eng::Object> SelectedPin;
  bool PinWin = false;
  bool PinHit = false;
  bool pinbite = false;
  int StartPos = 0;
  int destination = 0;
  bool EmptyMovablePins = false;
  // Pins on the board (not home, not won), and those of them sharing a cell, in board order.
  std::vector<PinHandeller*> MatchedPinsPinList;
  std::vector<PinHandeller*> MatchedPinsList;

  void Awake() override;
  void OnDestroy() override;

  // --- a move ---
  void SetSelectedPin();
  void OnPinClick();
  void DisableRoundAnimationFromPins();
  eng::Sequence MovePinContainerToHome();
  eng::Sequence MovePinHomeToDestination();
  void PinMoveDone();
  void OffAllPinsCollider();
  void SendPositionOfPinsToServer();

  // --- captures ---
  void GetMatchedPinsOnSameBoardCell();
  eng::Sequence PinBite();
  eng::Sequence PinBackToHomeAnimation(std::vector<PinHandeller*> OpponentContainerPinCount);
  // Online: the server's capture (RESPONSE_PIN_BITE).
  eng::Sequence OnlinePinBackToHome(Online_PinBite pinBiteResponse);

  // --- the end of a pin's way ---
  void CheckWinner();
  int CheckWinningStatus(int playerTurnIndex);

  // --- layouts ---
  void ResizeAllPins();
  void ResizeAllWinPins();

  // True while a move sequence (walk, capture walk-back) is running.
  bool Busy() const;

  // Helpers shared with the controller.
  static PinContainerHandller* ContainerOf(eng::Object* pin);
  static void PutAt(eng::Object& pin, eng::Object& cell);
  static void SendHome(PinHandeller& pin);

 private:
  // Grouping pins by cell runs after every move and capture step; these keep their capacity so
  // it allocates nothing once a match has begun.
  std::vector<PinHandeller*> onBoard_;
  std::vector<PinHandeller*> groupFirst_;
  std::vector<std::pair<PinHandeller*, size_t>> grouped_;
  std::vector<int> groupSize_, groupNext_;
  std::array<std::vector<PinHandeller*>, 4> wonByBox_;
  template <class SameCell>
  void GroupPinsByCell(const std::vector<PinHandeller*>& pins, SameCell sameCell);
  int running_ = 0;
};
