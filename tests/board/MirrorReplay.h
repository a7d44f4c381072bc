// Room events fed to an OnlineMatchMirror the way the play scene's dispatcher hands them over
// (content text parsed into the code's model), and what the mirror should have foreseen of each:
// the tests of the mirror against a real server and against a recording of one share these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/OnlineMatchMirror.h"
#include "common/Constants.h"
#include "common/PlayerModels.h"
#include "common/RoomModels.h"

namespace mirrortest {

struct RoomEvent {
  int code = 0;
  std::string content;  // JSON text, as the room delivers it
};

template <class T, class F>
bool One(const std::string& text, F&& apply) {
  auto model = ParseModel<T>(text);
  if (model) apply(*model);
  return model.has_value();
}
template <class T, class F>
bool List(const std::string& text, F&& apply) {
  auto models = ParseModelList<T>(text);
  if (models) apply(*models);
  return models.has_value();
}

// Hands the event to the mirror; false for a code the mirror is not fed or content that does not
// read as the code's model (the dispatcher stops there too).
inline bool Feed(OnlineMatchMirror& m, const RoomEvent& e) {
  const std::string& c = e.content;
  switch (e.code) {
    case Constants::SET_PLAYER_DATA: return List<Playerdata>(c, [&](const auto& v) { m.OnPlayers(v); });
    case Constants::SET_POSITION: return List<PositionModel>(c, [&](const auto& v) { m.OnPositions(v); });
    case Constants::SET_TURN: return One<TurnModel>(c, [&](const auto& v) { m.OnTurn(v); });
    case Constants::RESPONSE_DICE_NUMBER: return One<DiceNumberModel>(c, [&](const auto& v) { m.OnDice(v); });
    case Constants::RESPONSE_PIN_SELECTED: return One<PinToMove>(c, [&](const auto& v) { m.OnMove(v); });
    case Constants::RESPONSE_PIN_BITE: return One<Online_PinBite>(c, [&](const auto& v) { m.OnCapture(v); });
    case Constants::BOT_OPPONENT_CONTAINER_PIN_COUNT:
      return List<BotPinList>(c, [&](const auto& v) { m.OnComputerCaptures(v); });
    case Constants::PIN_WIN_HOME: return One<PinMoveDoneModel>(c, [&](const auto& v) { m.OnPinHome(v); });
    case Constants::RESPONSE_TURN_SKIP: return List<TurnSkipModel>(c, [&](const auto& v) { m.OnTurnSkips(v); });
    case Constants::LEAVE_PLAYER: return One<BackgroundUserId>(c, [&](const auto& v) { m.OnPlayerLeft(v); });
    case Constants::UPDATED_PLAYER_DATA:
      return List<UpdatedPlayerPosition>(c, [&](const auto& v) { m.OnUpdatedPositions(v); });
    case Constants::NEW_GAME_WIN: return List<WinnerModel>(c, [&](const auto& v) { m.OnResults(v); });
    default: return false;
  }
}

// What in the event the mirror did not foresee, before it is fed; empty when the server did what
// the mirror's rules said it would (or the event tells nothing the mirror could foresee).
inline std::string Surprise(const OnlineMatchMirror& m, const RoomEvent& e) {
  if (!m.HasMatch()) return "";
  const rules::MatchState& s = *m.State();
  auto pinsDiffer = [&](const std::string& user, const std::vector<PinIndex>& pins) -> std::string {
    const int seat = m.SeatOfUser(user);
    if (seat < 0) return "no seat for " + user;
    for (const PinIndex& p : pins)
      if (m.PinIndex(seat, p.PinName) != p._PinIndex)
        return "pin " + std::to_string(p.PinName) + " of " + user + " on " + std::to_string(p._PinIndex) +
               ", the mirror had " + std::to_string(m.PinIndex(seat, p.PinName));
    return "";
  };
  switch (e.code) {
    case Constants::SET_TURN: {
      const auto t = ParseModel<TurnModel>(e.content);
      if (!t) return "unreadable turn";
      if (s.IsOver()) return "a turn after the end";
      if (t->Pos != s.SeatOnTurn()) return "turn to " + std::to_string(t->Pos) + ", expected " + std::to_string(s.SeatOnTurn());
      if (t->IsOpponentPinBite != m.HomeColumnOpen(t->Pos)) return "home column of " + std::to_string(t->Pos);
      return "";
    }
    case Constants::RESPONSE_DICE_NUMBER: {
      const auto d = ParseModel<DiceNumberModel>(e.content);
      if (!d) return "unreadable dice";
      if (d->Position != s.SeatOnTurn() || s.Phase() != rules::MatchPhase::AwaitingRoll)
        return "a roll of " + std::to_string(d->Position) + " not awaited";
      return "";
    }
    case Constants::RESPONSE_PIN_SELECTED: {
      const auto v = ParseModel<PinToMove>(e.content);
      if (!v) return "unreadable move";
      if (!m.AwaitingMove() || v->Pos != m.SeatOnTurn() || v->Dice_Number != m.Dice()) return "a move not awaited";
      if (m.PinIndex(v->Pos, v->PinIndex) != v->PosFrom) return "a move from " + std::to_string(v->PosFrom);
      if (m.DestinationOf(v->Pos, v->PinIndex, v->Dice_Number) != v->PosTo) return "a move to " + std::to_string(v->PosTo);
      return "";
    }
    case Constants::RESPONSE_PIN_BITE: {
      const auto b = ParseModel<Online_PinBite>(e.content);
      if (!b) return "unreadable capture";
      // The move has already sent the pin home in the mirror.
      if (m.PinIndex(m.SeatOfUser(b->UserId), b->BitePinIndex) != rules::kAtHome) return "a capture the move did not make";
      return "";
    }
    case Constants::BOT_OPPONENT_CONTAINER_PIN_COUNT: {
      const auto l = ParseModelList<BotPinList>(e.content);
      if (!l) return "unreadable computer captures";
      for (const BotPinList& p : *l)
        if (m.PinIndex(m.SeatOfUser(p.UserId), p.PinName) != rules::kAtHome) return "a computer capture not made";
      return "";
    }
    case Constants::PIN_WIN_HOME: {
      const auto d = ParseModel<PinMoveDoneModel>(e.content);
      if (!d) return "unreadable pin home";
      return pinsDiffer(d->UserId, d->PinIndexes);
    }
    case Constants::UPDATED_PLAYER_DATA: {
      const auto l = ParseModelList<UpdatedPlayerPosition>(e.content);
      if (!l) return "unreadable positions";
      for (const UpdatedPlayerPosition& p : *l)
        if (std::string d = pinsDiffer(p.UserId, p.PinIndexes); !d.empty()) return d;
      return "";
    }
    case Constants::NEW_GAME_WIN: {
      const auto l = ParseModelList<WinnerModel>(e.content);
      if (!l) return "unreadable results";
      if (!s.IsOver()) return "results while the rules play on";
      for (const WinnerModel& w : *l)
        if (m.Rank(w.Pos) != w.Rank) return "rank " + std::to_string(w.Rank) + " for " + std::to_string(w.Pos);
      return "";
    }
    default:
      return "";
  }
}

// The move request the client would send for `pin` from what the mirror knows: what the
// server's own check of a PIN_SELECTED compares.
struct Request {
  int from = 0, to = 0, dice = 0;
};
inline Request RequestFor(const OnlineMatchMirror& m, int seat, int pin) {
  return {m.PinIndex(seat, pin), m.DestinationOf(seat, pin, m.Dice()), m.Dice()};
}

}  // namespace mirrortest
