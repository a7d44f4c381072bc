// The computer player of an offline match: picks the pin a computer-played seat moves after its
// roll, by a fixed list of checks where the first check that finds a pin decides. Nothing is
// random and nothing is remembered between rolls: both lists are built afresh for each decision.
// The chosen pin goes to the move executor exactly like a tapped pin.
#pragma once

#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Sequence.h"

namespace eng {
class Object;
}

class PinHandeller;

class BotMovement : public eng::Behaviour {
 public:
  // The pins of the seat on turn that carry a movable marker, in its container's Pins order.
  using PinList = std::vector<PinHandeller*>;
  // Every listed pin with its object, in board order (insertion order is meaningful).
  using PinMap = std::vector<std::pair<PinHandeller*, eng::Object*>>;

  static BotMovement* Instance;

  // The checks in the order they are tried; the stall guard below counts as none of them.
  enum class Choice { None, Destination, Home, WinBox, BackThreat, FrontScan, CloseToWinBox, FirstMovable };

  // While active it is the play scene's computer player: the movable-pin search of a computer
  // seat's roll asks it to choose.
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Builds the two lists, runs the checks and hands the chosen pin to the move executor.
  // Returns true when a pin was handed over. When pins are movable but no check picks one, the
  // first movable pin is taken, so a computer seat never leaves its turn hanging.
  bool OnAutoPlayBotSelectPinToMove();
  // Which check decided the last call (for diagnostics and tests).
  Choice LastChoice() const { return lastChoice_; }
  // A chosen pin waits for the end of the frame to be handed over (see HandOver).
  bool HandOverPending() const { return handOver_.valid() && !handOver_.done(); }

  // --- the two lists, as the last decision built them ---
  PinList MovablePinsList;
  PinMap MatchedPinsPinList;

  // --- the checks; each returns true when it has set the move executor's SelectedPin ---
  bool CheckIsDestinationPinOpponentPin(const PinList& MovablePinsList, const PinMap& MatchedPinsPinList);
  bool CheckPinIsInHome(const PinList& MovablePinsList);
  bool CheckMovablePinEnterToWinBox(const PinList& MovablePinsList, const PinMap& MatchedPinsPinList);
  bool CheckOnBackOpponentPinPositionISClose(const PinList& MovablePinsList, const PinMap& MatchedPinsPinList);
  bool CheckOnFrontOpponentPinPositionISClose(const PinList& MovablePinsList, const PinMap& MatchedPinsPinList);
  bool CheckMovablePinCloseToWinBox(const PinList& MovablePinsList, const PinMap& MatchedPinsPinList);

  // The lists for the seat on turn as they stand now, filled in place (they keep their capacity).
  static void BuildMovablePinsList(PinList& out);
  static void BuildMatchedPinsPinList(PinMap& out);
  // The cell on which this roll's move of `pin` would end (its start cell from home), or none.
  static eng::Object* LandingCell(const PinHandeller& pin, int diceNumber);

 private:
  void Choose(PinHandeller* pin);
  void HandOver(eng::Object* pin);
  eng::Sequence HandOverAtEndOfFrame(eng::Object* pin);
  Choice lastChoice_ = Choice::None;
  eng::SequenceHandle handOver_;
};
