// The running match of one play scene, in memory. The scene's set-up creates it, hands it to the
// components that take part in the match (the controller, the dice, the pins, the move executor,
// the computer player) and it goes with the scene.
//
// Offline the session owns the match itself, a rules::MatchState: a roll and a chosen pin go to
// the state, and the scene animates the outcome it gives back. Nothing in the scene decides a
// rule. Online the server decides; the session keeps an OnlineMatchMirror, the rules' copy of the
// server's match, fed with every server event in the order the dispatcher delivers it and before
// the scene animates it, and answers whose turn it is, which pins may move, where a move ends and
// which cells a server move walks from that copy. The scene's pins show the server's moves.
//
// Whose turn it is lives here, once: `PlayerTurnIndex`, the container index of the seat whose
// turn the scene plays. Offline it follows the state's outcomes when the turn is handed over;
// online it follows the server's turns.
//
// Containers and seats: offline a container index is the seat of the rules; online the mirror's
// seats are the server's positions and a container's `ContanerIndex` names its position.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/OnlineMatchMirror.h"
#include "common/RoomModels.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "rules/MatchState.h"

class BotMovement;
class ComputerSeat;
class DiceController;
class GameController;
class PinContainerHandller;
class PinMovement;

class MatchSession : public eng::Behaviour {
 public:
  // --- the scene parts that play the match, handed in by the scene's set-up ---
  eng::Ref<GameController> Controller;
  eng::Ref<PinMovement> Movement;
  eng::Ref<BotMovement> Bot;        // none in a scene without a computer player
  eng::Ref<ComputerSeat> Computer;  // likewise

  // The dice of the seat whose dice is shown (a dice becomes it when its object is shown).
  DiceController* Dice() const { return dice_.get(); }
  void SetShownDice(DiceController* dice);

  // --- set-up ---
  // Offline: a new match from the shared choices (seats, variant, team-up, computer seats).
  void BeginOffline();
  // Online: the server plays the match; the session follows it in its mirror, of the variant and
  // team-up flag of the shared choices.
  void BeginOnline();
  bool Offline() const { return offline_; }

  // --- whose turn, and the state of the current roll as the scene plays it ---
  int PlayerTurnIndex = 0;       // container index of the seat whose turn the scene plays
  bool IsFirstTurn = true;       // the first turn of the match has not been handed over yet
  bool IsGameStart = false;      // online: the server has started the match or sent its result
  int NumberOfMovablePins = 0;   // pins offered by the last search
  bool ValidToRoll = true;       // a dice tap is accepted
  bool PinMove = false;          // a pin has been chosen for the current roll
  bool IsRepeatMyTurn = false;   // online: reported with a pin choice

  // --- offline: the match and its outcomes ---
  const rules::MatchState* State() const { return state_ ? &*state_ : nullptr; }
  // The roll of a raw draw 1..6 for the seat on turn; the outcome is kept as LastRoll().
  const rules::RollOutcome& Roll(int rawDraw);
  // The move of a pin (0..3) of the seat on turn; the outcome is kept as LastMove().
  const rules::MoveOutcome& Move(int pin);
  const rules::RollOutcome& LastRoll() const { return lastRoll_; }
  const rules::MoveOutcome& LastMove() const { return lastMove_; }
  // The seat the rules give the next turn after the last outcome (offline).
  int NextSeat() const;
  // Whether the last outcome ends the turn of the seat that played (offline: it does not roll
  // again).
  bool TurnPassed() const { return turnPassed_; }
  // Puts the pins of the container `seat` on the given path indices (a test's or a scenario's
  // set-up): the state is rebuilt around them. False, with the reason, when the rules cannot reach
  // such a board (the state is then unchanged). Online the mirror takes them once the server's
  // player list has begun its match (at once, when it has).
  bool PlacePins(int seat, const std::array<int, 4>& indices, std::string* why);
  // The match as a snapshot describes it (a test's set-up, a saved match); false, with the
  // reason, when the rules cannot reach it (the state is then unchanged). The scene's board is
  // the caller's to match.
  bool Restore(const rules::MatchSnapshot& snapshot, std::string* why);
  // Sixes in a row of the seat of a container, as the rules count them (online the mirror's).
  int SixesInARow(int container) const;

  // --- online: the server's match as the mirror keeps it ---
  // A server event (its code and the JSON text of its content), in delivery order, before the
  // scene animates it. Content that does not read as the event's model is left to the
  // dispatcher's log; offline nothing happens.
  void FollowServer(uint8_t code, const std::string& content);
  const OnlineMatchMirror& Mirror() const { return mirror_; }
  // The last server move as the mirror read it (its walk is the one the scene draws).
  const MirroredMove& LastServerMove() const { return lastServerMove_; }
  // The container of the seat of the last server roll (-1 before one), and whether that roll was
  // the third six in a row of its seat, which is not played. The mirror hands the turn on as soon
  // as a roll passes it, while the scene still shows that roll.
  int RollContainer() const { return ContainerOfPosition(rollPosition_); }
  bool LastRollThirdSix() const { return thirdSix_; }
  void SetTurn(const TurnModel& turn);
  // The container of the seat on turn, or -1 (none before the first turn and after the end).
  int TurnContainer() const;
  // The seat on turn belongs to the signed-in user.
  bool LocalUserOnTurn() const;
  // The container of the seat at a server position, or -1.
  int ContainerOfPosition(int pos) const;
  // Pins (0..3) of a container that `dice` lets move, and where a move of one ends.
  std::vector<int> MovablePinsOf(int container, int dice) const;
  int DestinationOf(int container, int pin, int dice) const;
  bool HomeColumnOpen(int container) const;
  // The path index of a pin of a container, as the rules have it (-1 at home).
  int PinIndexOf(int container, int pin) const;

 private:
  PinContainerHandller* Container(int c) const;
  // The mirror's seat of a container (its server position), or -1.
  int PositionOf(int container) const;
  // Pins a set-up placed before the server's player list began the match go to the mirror.
  void PlacePendingPins();

  bool offline_ = true;
  std::optional<rules::MatchState> state_;
  rules::RollOutcome lastRoll_;
  rules::MoveOutcome lastMove_;
  bool turnPassed_ = false;
  OnlineMatchMirror mirror_;
  MirroredMove lastServerMove_;
  int rollPosition_ = -1;
  bool thirdSix_ = false;
  std::array<std::optional<std::array<int, 4>>, 4> pendingPins_{};  // by container
  eng::Ref<DiceController> dice_;
};
