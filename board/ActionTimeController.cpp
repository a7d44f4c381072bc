#include "board/ActionTimeController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/Image.h"

namespace {
constexpr double kWarnShare = 75.0 / 100.0;
}  // namespace

double ActionTimeController::RoundHalfToEven(double x) {
  const double below = std::floor(x);
  const double fraction = x - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

eng::Image* ActionTimeController::Ring() const { return object().GetComponent<eng::Image>(); }

void ActionTimeController::OnStartActionTime(std::function<void()> _OnWarning,
                                             std::function<void()> _OnTimeOut, float _ActionTime,
                                             float _RemainingTime) {
  OnWarning = std::move(_OnWarning);
  OnTimeOut = std::move(_OnTimeOut);
  // Times that are not numbers give no clock to follow: the action counts as having no time
  // and no time left, so the ring shows full instead of running for ever.
  TotalActionTime = std::isfinite(_ActionTime) ? _ActionTime : 0;
  const float remaining = std::isfinite(_RemainingTime) ? _RemainingTime : 0;
  AnimationTimeFrame = TotalActionTime - remaining;
  if (eng::Image* ring = Ring()) ring->fillAmount = 0;
  IsActiveTimer = true;
  IsStartWarnTime = false;
}

void ActionTimeController::FixedUpdate() {
  if (!IsActiveTimer) return;
  const float step = engine().time().fixedDeltaTime;
  AnimationTimeFrame += step;

  // A total of zero or less has nothing to divide: the whole time is gone at once.
  const bool noTime = !(TotalActionTime > 0);
  eng::Image* ring = Ring();
  if (ring) ring->fillAmount = noTime ? 1.0f : std::clamp(AnimationTimeFrame / TotalActionTime, 0.0f, 1.0f);

  if (!IsStartWarnTime &&
      RoundHalfToEven(AnimationTimeFrame) >= RoundHalfToEven(double(TotalActionTime) * kWarnShare)) {
    IsStartWarnTime = true;
    // A copy: the warning may restart this timer and replace the stored action.
    if (auto warn = OnWarning) warn();
  }

  // The fixed step has no exact binary form, so n steps add up to a hair under n steps' worth
  // of seconds; the step that ends within half a step of the total is the last one.
  if (noTime || AnimationTimeFrame >= TotalActionTime - step / 2) {
    IsActiveTimer = false;
    if (ring) ring->fillAmount = 1;
    // OnTimeOut is kept but deliberately not called here. The server owns time-outs: when the
    // time is up it sends the next turn or DESTROY_PIN, and those do the clean-up the action
    // holds. Doing it locally as well would race the server's EXTRA_TIMER, which only restarts
    // the ring: a seat whose markers and dice tap were already taken away would then sit out
    // the extra time it was given.
  }
}
