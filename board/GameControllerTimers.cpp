// Turn timers of an online match: the ring of the seat on turn, the clean-up of a seat whose
// time the server has ended, and the red markers for missed turns and times in the background.
// Every seat comes from a server message, so a seat that is not on the board is reported and
// left alone.
#include <algorithm>
#include <string>

#include "board/ActionTimeController.h"
#include "board/GameController.h"
#include "board/PinAnimator.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Image.h"

namespace {

// Empty seats have no user id, so a message without one must not land on them.
PlayerController* SeatOfUser(const GameController& gc, const std::string& userId) {
  return userId.empty() ? nullptr : gc.GetPlayer(userId);
}

ActionTimeController* TimerOf(const PlayerController& seat) {
  return seat.PlayerTimerImage ? seat.PlayerTimerImage->object().GetComponent<ActionTimeController>()
                               : nullptr;
}

// Markers are shown from the first on; a count beyond the seat's markers shows them all.
void ShowRedBalls(PlayerController& seat, int count) {
  const size_t n = std::min(size_t(std::max(count, 0)), seat.RedBall.size());
  for (size_t k = 0; k < n; ++k)
    if (seat.RedBall[k]) seat.RedBall[k]->SetActive(true);
}

// Shows the seat's ring and runs it from the server's figures. The end action holds the clean-up
// of a seat whose time is over; the ring keeps it without calling it (see ActionTimeController).
void StartSeatTimer(GameController& gc, PlayerController& seat, int total, int remaining) {
  gc.ManageTimer(true, &seat);
  ActionTimeController* timer = TimerOf(seat);
  if (!timer) return;  // ManageTimer has reported it
  PlayerController* s = &seat;
  timer->OnStartActionTime([] {},
                           [&gc, s] {
                             gc.ManageTimer(false, s);
                             gc.ManageTimerOnEndOfTimer_ThreeSeconds(false, s);
                           },
                           float(total), float(remaining));
}

}  // namespace

void GameController::SetPlayerTurnTimer(const TurnModel& turnModel) {
  PlayerController* seat = SeatOfUser(*this, turnModel.UserId);
  if (!seat) {
    eng::log::Warn("turn timer for a user no seat has: ignored");
    return;
  }
  StartSeatTimer(*this, *seat, turnModel.TotalActiontime, turnModel.Remainingtime);
}

// The dice result gives the seat a fresh allowance for choosing its pin.
void GameController::SetDiceTimer(const DiceNumberModel& diceNmbrModel) {
  PlayerController* seat = SeatOfUser(*this, diceNmbrModel.UserId);
  if (!seat) {
    eng::log::Warn("dice timer for a user no seat has: ignored");
    return;
  }
  StartSeatTimer(*this, *seat, diceNmbrModel.TotalActiontime, diceNmbrModel.Remainingtime);
}

void GameController::ManageTimer(bool status, PlayerController* player) {
  if (!player) {
    eng::log::Warn("timer change for no seat: ignored");
    return;
  }
  eng::log::Info("{} {}", player->object().name, status ? "timer Activated" : "timer deactivated");
  if (!player->PlayerTimerImage) {
    eng::log::Warn("{} has no timer ring", player->object().name);
    return;
  }
  player->PlayerTimerImage->object().SetActive(status);
  ActionTimeController* timer = TimerOf(*player);
  if (!timer) {
    eng::log::Warn("{}'s timer ring has no timer", player->object().name);
    return;
  }
  timer->SetEnabled(status);
  timer->IsActiveTimer = status;
}

void GameController::ManageTimerOnEndOfTimer_ThreeSeconds(bool status, PlayerController* player) {
  if (status) return;
  if (!player) {
    eng::log::Warn("pin clean-up for no seat: ignored");
    return;
  }
  for (const auto& pin : player->Pins) {
    if (!pin) continue;
    // Destroyed at once, so "two or more children" stops meaning a marked pin straight away.
    if (pin->ChildCount() > 1) engine().DestroyImmediate(*pin->Child(1));
    if (auto* animator = pin->GetComponent<PinAnimator>(); animator && animator->enabled())
      animator->SetEnabled(false);
    // Without its marker a pin is no longer offered; a tap must not move it either.
    if (auto* h = pin->GetComponent<PinHandeller>()) h->IsPinValidToClick = false;
  }
  eng::Object* dice = player->DiceObject ? player->DiceObject->Child(0) : nullptr;
  if (auto* collider = dice ? dice->GetComponent<eng::BoxCollider>() : nullptr)
    collider->SetEnabled(false);
}

void GameController::TurnSkipResponse(const std::vector<TurnSkipModel>& responseList) {
  for (const auto& entry : responseList) {
    PlayerController* seat = SeatOfUser(*this, entry.UserId);
    if (!seat) {
      eng::log::Warn("turn-skip count for a user no seat has: ignored");
      continue;
    }
    ShowRedBalls(*seat, entry.TurnSkip);
  }
}

void GameController::ReturnFromBackgroundData(const BgCountModel& bgCountModel) {
  PlayerController* seat = GetPlayer(bgCountModel.Pos);
  if (!seat) {
    eng::log::Warn("background count for position {} that no seat has: ignored", bgCountModel.Pos);
    return;
  }
  if (bgCountModel.BgCount < 1 || bgCountModel.BgCount > 5) return;
  ShowRedBalls(*seat, bgCountModel.BgCount);
}
