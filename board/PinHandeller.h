// One pin of a seat. Its place is a path index on its container's path (see
// rules/BoardGeometry.h): -1 at home, 1 the start cell, 52..56 the home column, 57 the win cell.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class MatchSession;

class PinHandeller : public eng::Behaviour {
 public:
  eng::Ref<MatchSession> Session;  // the running match, handed in by the scene's set-up
  int CurrentBoardIndex = -1;
  eng::Ref<eng::Object> CurrentBoardName;  // the cell the pin stands on; none at home
  bool PinWinStatus = false;
  bool IsPinValidToClick = false;
  int CorrespondingPinContainerIndex = 0;  // owner number: equal for the pins of one container
  eng::Vec3 PinHomePosition;               // the pin's spot in its home area (local position)
  eng::Ref<eng::Object> BaseBoard;        // shown only while the pin is at home
  float CorrespondingPositionX = 0;
  float CorrespondingPositionZ = 0;

  void Awake() override;
  void Update() override;

  // The pin number 1..4 from the object's name "<Word>_<n>"; 0 when the name has no number.
  int PinNumber() const;
  // Puts the pin back into its home spot: index -1, no cell, not won.
  void ResetToHome();
  // Keeps the derived flags (won, base shown) in step with CurrentBoardIndex now, not only at
  // the next frame.
  void SyncState();

 private:
  [[gnu::noinline]] void CheckTap();
};
