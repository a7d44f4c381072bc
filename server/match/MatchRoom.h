#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/MatchEvents.h"
#include "protocol/WireModel.h"
#include "rules/MatchState.h"
#include "server/Json.h"
#include "server/match/DiceSource.h"
#include "server/match/MatchBank.h"
#include "server/match/MatchSettings.h"
#include "server/rooms/PluginRegistry.h"
#include "server/rooms/RoomPlugin.h"

namespace server {

// The match of one game room. It owns every decision of an online match: who sits where, the
// stakes, dice, turn order and timers, moves, captures, finishing, ranks, prizes and removals.
// Clients only ask (game init, roll, move, leave) and get the answers as room events
// (docs/protocol.md, "Match logic"; the events and their payloads are protocol/'s, described in
// docs/match.md); a request that does not fit the match as the server has it changes nothing
// and earns its sender a warning. Who asks is the participant's bound identity, never a user id
// written inside an event. The rules themselves are rules::MatchState's.
class MatchRoom : public RoomPlugin {
 public:
  // `bank` may be null: the matches are then played without stakes or prizes. Throws
  // PluginRefusal when the room's stake is not one the bank offers in its lobby.
  MatchRoom(const PluginSetup& setup, std::shared_ptr<MatchBank> bank, MatchSettings settings);

  void OnCreated(RoomContext& room) override;
  HookVerdict OnJoinRequest(RoomContext& room, const PlayerInfo& candidate, JoinKind kind) override;
  bool CheckJoinLater(RoomContext& room, const PlayerInfo& candidate, std::function<void(HookVerdict)> done) override;
  void OnJoined(RoomContext& room, const PlayerInfo& player) override;
  void OnLeft(RoomContext& room, const PlayerInfo& player, LeaveReason reason) override;
  void OnInactive(RoomContext& room, const PlayerInfo& player) override;
  void OnRejoined(RoomContext& room, const PlayerInfo& player) override;
  EventDecision OnEvent(RoomContext& room, int sender, uint8_t code, const Json& content) override;
  HookVerdict OnRoomPropertiesChangeRequest(RoomContext& room, int actor, const Json& changes,
                                            std::optional<bool> open, std::optional<bool> visible) override;
  void OnRemoved(RoomContext& room) override;

 private:
  // A participant of the match, before and after it starts.
  struct Seat {
    int seat = -1;  // the rules' seat (0..3), once seated
    int actor = 0;  // 0 for a computer seat
    std::string userId;
    std::string name, photo, flag, country;
    bool computer = false;
    bool inited = false;   // its client sent its game init
    bool paid = false;     // its stake has been taken
    bool present = true;   // its client is in the room (not in the background or dropped)
    bool gone = false;     // removed from the match for good
    int skips = 0;         // turns it let run out
    int bgCount = 0;       // turns played for it while it was away
    std::chrono::steady_clock::time_point chatWindow{};
    int chatCount = 0;
  };
  enum class Stage { Waiting, Starting, Running, Settling, Over };

  // --- seats and start ---
  Seat* SeatOfUser(const std::string& userId);
  Seat* SeatOfActor(int actor);
  Seat* SeatOnTurn();
  void ReadProfile(Seat& seat, const Json& properties) const;
  void StartSearch();  // the search time for the empty seats starts now
  void TryStart();
  void OnStakes(const MatchBank::StartResult& result);
  void BeginMatch();
  void SendSeatsTo(const std::vector<int>& actors);  // players, positions, running flag

  // --- requests ---
  void OnGameInit(Seat& seat, int actor);
  void OnRollRequest(Seat& seat, int actor);
  void OnMoveRequest(Seat& seat, int actor, const protocol::match::PinSelectedTable& move,
                     const protocol::wire::ReadReport& read);
  void OnLeaveRequest(Seat& seat);
  EventDecision OnChat(int actor, uint8_t code, const Json& content);

  // --- turns ---
  void BeginTurn();
  void StartTurnTimer(int64_t ms);
  void OnTimeUp();
  void PlayForSeat();  // the server plays the seat on turn (away, computer, or out of time)
  void Roll(bool byServer);
  void Move(int pin);
  void After(int64_t ms, void (MatchRoom::*step)());
  bool AnyHumanPresent() const;

  // --- leaving and the end ---
  void RemoveFromMatch(Seat& seat, bool removeParticipant);
  void Finish();
  void OnPayout(const MatchBank::Payout& payout);
  void EndWithoutResult();
  // Once the match is over, the seats of players who are away go: a seat would otherwise keep
  // naming this room as the player's match until its time-to-live ran out.
  void ReleaseAwaySeats();

  // --- messages ---
  // Event C with its own payload type, so no code goes out with another code's model.
  template <protocol::match::Code C>
  void ToAll(const protocol::match::Payload<C>& payload) {
    room_->SendEventToAll(C, Json(protocol::wire::Text(protocol::match::Encode<C>(payload))));
  }
  template <protocol::match::Code C>
  void ToActor(int actor, const protocol::match::Payload<C>& payload) {
    if (actor > 0) room_->SendEvent(C, Json(protocol::wire::Text(protocol::match::Encode<C>(payload))), {actor});
  }
  void Warn(int actor, const std::string& userId, const std::string& message);
  ModelSocialProfile::TurnModel Turn(int64_t remainingMs, int64_t totalMs) const;
  std::vector<ModelSocialProfile::PinIndex> PinIndexes(int rulesSeat) const;
  std::vector<ModelSocialProfile::UpdatedPlayerPosition> UpdatedPlayers() const;
  std::vector<ModelSocialProfile::TurnSkipModel> TurnSkips() const;

  static int Seconds(int64_t ms);

  RoomContext* room_ = nullptr;  // the room this plug-in lives in; set by every hook
  std::shared_ptr<MatchBank> bank_;
  MatchSettings settings_;
  DiceSource dice_;
  std::string lobby_;
  int seatCount_ = 4;
  int64_t stake_ = 0;
  std::string matchId_;  // the key of this match's money, made by the server
  // The bank's answer to the start, as the bank's thread and the room's strand both see it.
  struct StartWatch {
    std::mutex mutex;
    bool answered = false, paid = false, abandoned = false;
  };
  std::shared_ptr<StartWatch> starting_;
  MatchBank::Kind kind_ = MatchBank::Kind::FourPlayer;
  rules::MatchSetup setup_;
  std::vector<Seat> seats_;  // in join order until the start, then by rules seat
  std::optional<rules::MatchState> state_;
  Stage stage_ = Stage::Waiting;
  bool removing_ = false;  // the room itself is going: its seats go with it
  bool searchOver_ = false;
  bool stakesTaken_ = false;  // the bank took at least one stake for this room
  // Every action of the match counts up; a timer or scheduled step made for an older count
  // finds the match has moved on and does nothing.
  uint64_t serial_ = 0;
  bool serverActing_ = false;  // a server step is scheduled: requests wait for it
  bool extraGiven_ = false;
  bool paused_ = false;  // nobody present: the match waits for a rejoin
  int64_t turnMs_ = 0;  // the running timer's full length
  std::chrono::steady_clock::time_point turnStarted_{};
  uint64_t timer_ = 0;
};

}  // namespace server
