// The hands of the computer player in an offline match against the computer: on a computer
// seat's turn its dice rolls by itself after a short pause, so a person can follow what the
// computer does. The roll is the same as a tap on the dice; the pin choice that follows is the
// computer player's (BotMovement).
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Engine;
class Object;
}  // namespace eng

class MatchSession;

class ComputerSeat : public eng::Behaviour {
 public:
  eng::Ref<MatchSession> Session;  // the running match, handed in by the scene's set-up

  // Seconds between the computer seat's dice being shown and its roll.
  double RollDelay = 0.6;
  // Also plays seat 0 (its roll and its pin choice), for matches of computer seats only.
  bool PlayAllSeats = false;
  // Rolls made by this component since the scene started.
  long RollsMade = 0;

  void OnEnable() override;
  void Update() override;
  void LateUpdate() override;

  // Whether `seat` is played by the computer in the current match.
  bool IsComputerSeat(int seat) const;
  // Whether the seat on turn is a computer seat whose dice is shown and may roll now.
  bool DiceWaiting() const;

  // The play scene's computer player: one object with the pin chooser and the automatic roll,
  // both handed the session (which is told about them).
  static eng::Object& CreateIn(eng::Engine& engine, MatchSession& session);

 private:
  bool armed_ = false;  // the pause before the roll has started
  double rollAt_ = 0;
};
