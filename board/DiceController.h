// A seat's dice: taps, the roll and its spin, the face shown, and what the roll's outcome brings
// (the six effect, the pins offered, the turn passing on). Offline the number goes to the match
// session's rules, which decide what it means; online the server's number is animated and the
// session's mirror of the server's match says what it lets the seat play. The dice of the seat whose dice is shown is the session's Dice().
#pragma once

#include "engine/Component.h"
#include "common/RoomModels.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class MatchSession;
class PlayerController;

class DiceController : public eng::Behaviour {
 public:
  eng::Ref<MatchSession> Session;  // the running match, handed in by the scene's set-up

  eng::Ref<eng::Object> Dice;  // the visible body; tag "Dice"; its children are the pips
  int DiceNumber = 1;
  bool rollDice = false;
  bool isAutoMove = false;
  eng::Ref<eng::Object> ParticlesOnSix;
  eng::Ref<eng::Object> Kill1ToEnter;
  eng::Ref<PlayerController> PlayerOnTurn;

  void OnEnable() override;
  void OnDestroy() override;
  void Update() override;

  void GetDiceNumber();
  eng::Sequence RollOfflineDice();
  // Online: the server's roll (RESPONSE_DICE_NUMBER).
  void RollOnlineDice(const DiceNumberModel& model);
  eng::Sequence StopDiceRoll();
  void SetDiceNumber(int number, bool autoMove);
  void SetLastDiceNumber();
  void CheckDiceNumberConditions();
  eng::Sequence ParticleDiceAnimation();
  void DisableAnimationOnSix();
  eng::Sequence AssignNextTurn();
  void StartAssignNextTurn();
  // The tap: what happens when the dice is tapped while it may roll.
  void OnDiceTapped();

  // The body's rotation for face n (1..6); any other number leaves it unchanged.
  static bool FaceRotation(int n, eng::Vec3& out);
  bool Rolling() const { return rollSeq_.valid() && !rollSeq_.done(); }
  // This dice has rolled (or been given a number) at least once. Until then it shows a blank
  // body that breathes, waiting for its tap: DiceNumber holds a number the rules start from,
  // not one anybody rolled.
  bool HasRolled() const { return rolled_; }

 private:
  void MarkRolled();
  void ShowPips(bool on);

  eng::SequenceHandle rollSeq_;
  bool rolled_ = false;
};
