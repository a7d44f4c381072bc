// The running match of one play scene, in memory. The scene's set-up creates it, hands it to the
// components that take part in the match (the controller, the dice, the pins, the move executor,
// the computer player) and it goes with the scene.
//
// Offline the session owns the match itself, a rules::MatchState: a roll and a chosen pin go to
// the state, and the scene animates the outcome it gives back. Nothing in the scene decides a
// rule. Online the server decides; the session holds the last turn the server gave and answers
// which pins may move and where a move ends through the board as the server's moves left it (the
// place where a mirror of the server's match plugs in).
//
// Whose turn it is lives here, once: `PlayerTurnIndex`, the container index of the seat whose
// turn the scene plays. Offline it follows the state's outcomes when the turn is handed over;
// online it follows the server's turns.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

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
  // Online: the server plays the match; the session follows its turns.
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
  // Puts the pins of `seat` on the given path indices (a test's or a scenario's set-up): the
  // state is rebuilt around them. False, with the reason, when the rules cannot reach such a
  // board (the state is then unchanged).
  bool PlacePins(int seat, const std::array<int, 4>& indices, std::string* why);
  // The match as a snapshot describes it (a test's set-up, a saved match); false, with the
  // reason, when the rules cannot reach it (the state is then unchanged). The scene's board is
  // the caller's to match.
  bool Restore(const rules::MatchSnapshot& snapshot, std::string* why);
  // Sixes in a row of the seat of a container: offline the state's, online the local count.
  int SixesInARow(int container) const;
  // Online: the sixes in a row counted on the client for the third-six rule of the server's rolls.
  int& OnlineSixCount(int container);

  // --- online: the server's turn and what the board lets move ---
  void SetTurn(const TurnModel& turn);
  const std::optional<TurnModel>& Turn() const { return turn_; }
  std::string TurnUserId() const { return turn_ ? turn_->UserId : std::string(); }
  // The container whose seat the last turn names (its Pos), or -1.
  int TurnContainer() const;
  // The stored turn belongs to the signed-in user.
  bool LocalUserOnTurn() const;
  // The container of the seat at a server position, or -1.
  int ContainerOfPosition(int pos) const;
  // Pins (0..3) of a container that `dice` lets move, and where a move of one ends. Online these
  // read the board as the server's moves left it.
  std::vector<int> MovablePinsOf(int container, int dice) const;
  int DestinationOf(int container, int pin, int dice) const;
  bool HomeColumnOpen(int container) const;
  // Online: the path indices the server's move of a pin walks, from where the pin stands, and
  // in `destination` where it ends counted on without the wrap (a reported destination below
  // the start went round the loop: one loop further).
  std::vector<int> WalkOfServerMove(int container, int pin, int posFrom, int posTo, int* destination) const;

 private:
  PinContainerHandller* Container(int c) const;
  int BoardIndex(int container, int pin) const;

  bool offline_ = true;
  std::optional<rules::MatchState> state_;
  rules::RollOutcome lastRoll_;
  rules::MoveOutcome lastMove_;
  bool turnPassed_ = false;
  std::optional<TurnModel> turn_;
  std::array<int, 4> onlineSixes_{};
  eng::Ref<DiceController> dice_;
};
