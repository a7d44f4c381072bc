// The computer player of an offline match: picks the pin a computer-played seat moves after its
// roll. The choice is the rules' (rules::ChooseMove, a fixed list of checks on the match state:
// nothing random, nothing remembered between rolls); this component hands the chosen pin to the
// move executor exactly like a tapped pin.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Sequence.h"

namespace eng {
class Object;
}

class MatchSession;

class BotMovement : public eng::Behaviour {
 public:
  eng::Ref<MatchSession> Session;  // the running match, handed in by the scene's set-up

  // Asks the rules for the pin of the seat on turn and hands it to the move executor. Returns
  // true when a pin was handed over (or will be, at the end of this frame).
  bool OnAutoPlayBotSelectPinToMove();
  // A chosen pin waits for the end of the frame to be handed over (see HandOver).
  bool HandOverPending() const { return handOver_.valid() && !handOver_.done(); }

 private:
  void HandOver(eng::Object* pin, bool fromHome);
  eng::Sequence HandOverAtEndOfFrame(eng::Object* pin);
  eng::SequenceHandle handOver_;
};
