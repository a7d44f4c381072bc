// Carries out one move of one chosen pin as the rules have decided it: lifting it out of its home
// area or walking it cell by cell along the path the rules give, then the captured pins' walk
// home, the pins a finished seat takes off the board, the win popup, the layout of shared cells
// and the win box, and the turn hand-over. Offline the move is the match session's outcome;
// online it is the server's move.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "common/RoomModels.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Sequence.h"

namespace eng {
class Object;
}

class MatchSession;
class PinHandeller;
class PinContainerHandller;

class PinMovement : public eng::Behaviour {
 public:
  eng::Ref<MatchSession> Session;  // the running match, handed in by the scene's set-up
  eng::Ref<eng::Object> SelectedPin;

  // --- a move ---
  void SetSelectedPin();
  // Online: the path indices the server's move walks (rules::WalkPath) and whether it ends on
  // the win cell; OnPinClick then walks it.
  void SetWalk(std::vector<int> path, bool reachesWin);
  void OnPinClick();
  void DisableRoundAnimationFromPins();
  eng::Sequence MovePinContainerToHome();
  eng::Sequence MovePinHomeToDestination();
  void PinMoveDone();
  void OffAllPinsCollider();
  void SendPositionOfPinsToServer();

  // --- captures ---
  eng::Sequence PinBackToHomeAnimation(std::vector<PinHandeller*> OpponentContainerPinCount);
  // Online: the server's capture (RESPONSE_PIN_BITE).
  eng::Sequence OnlinePinBackToHome(Online_PinBite pinBiteResponse);

  // --- the end of a pin's way: the offline win popup once the rules have ended the match ---
  void CheckWinner();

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
  // Sends the captured pins of the last offline move home, then lays the board out again.
  eng::Sequence CaptureWalk(std::vector<PinHandeller*> pins);
  // A pin the rules have already sent home may still be walking there when it moves again
  // (a six from home while the walk runs): its walk ends at once, at home.
  void FinishWalkHome(PinHandeller& pin);
  PinHandeller* RulesPin(int seat, int pin) const;

  std::vector<int> walk_;  // the path indices of the current move
  bool walkWins_ = false;
  struct WalkHome {
    eng::SequenceHandle handle;
    std::vector<PinHandeller*> pins;
  };
  std::vector<WalkHome> walksHome_;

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
