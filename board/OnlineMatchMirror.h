// The client's copy of an online match, kept from the server's room events: a rules::MatchState
// that every event either confirms or corrects. The play scene asks it whose turn it is, what the
// dice shows, where every pin stands, which pins the dice lets move, where a move ends and which
// cells it walks, instead of working the rules out again from its scene objects.
//
// Seats are the server's positions (the server seats its players on positions 0..3 and plays by
// the same rules seat for seat); the player list ties each position to a user id.
//
// The server decides: an event that contradicts the mirror (a move it did not expect, a pin that
// is not where the mirror has it, a dice that its rules would have read otherwise) is logged and
// taken as the server says, and the mirror goes on from there. Nothing a server sends makes it
// fail; an event naming no seat or pin of the match is logged and left out.
//
// Pure: no engine objects, no clock, no I/O besides the log line of a contradiction. Everything
// runs on the caller's thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/PlayerModels.h"
#include "common/RoomModels.h"
#include "rules/MatchState.h"

// A move of the server's, as the mirror read it.
struct MirroredMove {
  int seat = -1;  // -1: the move named no seat or pin of the match and was left out
  int pin = -1;
  int from = rules::kAtHome;
  // Where the move ends: the server's cell; one below the start on the loop went round it, and
  // with the seat's home column open it is read 52 higher, into the column.
  int to = rules::kAtHome;
  // The path indices the pin stands on after each hop, the last one `to` (rules::WalkPath).
  std::vector<int> walk;
  std::vector<rules::PinSentHome> captured;  // what the rules say the move captured
  bool reachedWin = false;
  bool expected = false;  // the mirror's rules made the very same move
};

class OnlineMatchMirror {
 public:
  // The variant and the team-up flag of the match, as the room was chosen; the seat count comes
  // with the server's player list.
  explicit OnlineMatchMirror(rules::Variant variant = rules::Variant::Classic, bool teamUp = false);

  // --- the server's events, in the order the dispatcher delivers them ---
  void OnPlayers(const std::vector<Playerdata>& players);         // SET_PLAYER_DATA
  void OnPositions(const std::vector<PositionModel>& positions);  // SET_POSITION
  void OnTurn(const TurnModel& turn);                              // SET_TURN
  void OnDice(const DiceNumberModel& dice);                        // RESPONSE_DICE_NUMBER
  MirroredMove OnMove(const PinToMove& move);                      // RESPONSE_PIN_SELECTED
  void OnCapture(const Online_PinBite& bite);                      // RESPONSE_PIN_BITE
  void OnComputerCaptures(const std::vector<BotPinList>& pins);    // BOT_OPPONENT_CONTAINER_PIN_COUNT
  void OnPinHome(const PinMoveDoneModel& done);                    // PIN_WIN_HOME
  void OnTurnSkips(const std::vector<TurnSkipModel>& skips);       // RESPONSE_TURN_SKIP
  void OnPlayerLeft(const BackgroundUserId& left);                 // LEAVE_PLAYER
  void OnUpdatedPositions(const std::vector<UpdatedPlayerPosition>& players);  // UPDATED_PLAYER_DATA
  void OnResults(const std::vector<WinnerModel>& results);         // NEW_GAME_WIN

  // A board set up from outside the server's events (a test's or a scenario's starting board):
  // the seat's pins go on the given path indices. False, with the reason, before the player list
  // or for a seat out of the match; a board the rules cannot be in is made one they can.
  bool SetPins(int seat, const std::array<int, rules::kPinsPerSeat>& pins, std::string* why);

  // --- answers ---
  // Whether a player list has set up the match.
  bool HasMatch() const { return state_.has_value(); }
  const std::optional<rules::MatchState>& State() const { return state_; }
  int SeatOfUser(const std::string& userId) const;  // -1 for a user with no seat
  std::string UserOfSeat(int seat) const;           // "" for a seat nobody holds
  // The seat on turn: none before the first turn and once the match is over.
  int SeatOnTurn() const;
  // The last dice number of the match (0 before the first roll).
  int Dice() const;
  // The seat on turn has rolled and chooses a pin (or the server chooses, see ServerMoves).
  bool AwaitingMove() const;
  // The last roll is the server's to move (IsAutoMove): no pin is offered to the player.
  bool ServerMoves() const { return serverMoves_; }
  int PinIndex(int seat, int pin) const;  // path index, -1 at home (and for no such pin)
  bool HomeColumnOpen(int seat) const;
  // Pins the current dice lets the seat on turn move, in pin order (empty unless AwaitingMove).
  std::vector<int> MovablePins() const;
  std::vector<int> MovablePinsFor(int seat, int dice) const;
  // Where a move of the pin with `dice` ends (a closed home column wraps round); -1 when it
  // cannot move.
  int DestinationOf(int seat, int pin, int dice) const;
  // The cells that move walks (rules::WalkPath); empty when it cannot move.
  std::vector<int> WalkOf(int seat, int pin, int dice) const;
  int MissedTurns(int seat) const;  // the server's count of the seat's missed turns
  bool IsOver() const;
  int Rank(int seat) const;  // 1 = first; 0 while open

  // Events (or entries of a list) so far that contradicted the mirror, each taken as the server
  // said, or that named nothing in the match and were left out; and what the last one was.
  int Contradictions() const { return contradictions_; }
  const std::string& LastContradiction() const { return lastContradiction_; }

 private:
  bool ValidSeat(int seat) const;
  // Logs what disagreed and counts it.
  void Contradiction(const std::string& what);
  // Replaces the state by `snapshot`, made consistent first (finished seats from the won pins, a
  // phase the rules can be in); the old state stays when even that cannot be restored.
  void Adopt(rules::MatchSnapshot snapshot);
  // Puts the listed pins of the user's seat where the server has them; true when one moved.
  bool PlacePins(const std::string& userId, const std::vector<ModelSocialProfile::PinIndex>& pins, const char* event,
                 rules::MatchSnapshot& snapshot);
  // A pin the server sent home: expected when the last move captured it (or, with `repeats`,
  // when it is at home already); otherwise the server's word, the capturer's column opened.
  void SendHome(int seat, int pin, int capturer, bool repeats, const char* event);
  // Captures of the last move that the server has not announced by the next turn, roll or move
  // did not happen: those pins go back where they stood.
  void SettleCaptures();

  rules::Variant variant_;
  bool teamUp_;
  std::optional<rules::MatchState> state_;
  std::array<std::string, rules::kSeats> users_{};
  std::array<int, rules::kSeats> missed_{};
  std::vector<rules::PinSentHome> unconfirmed_;  // the last move's captures, until announced
  int lastMover_ = -1;
  bool serverMoves_ = false;
  bool turnAnnounced_ = false;  // a SET_TURN has come since the match began
  int contradictions_ = 0;
  std::string lastContradiction_;
};
