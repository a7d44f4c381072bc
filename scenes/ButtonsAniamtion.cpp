/*
 * Sets the scale back to 1 on each enabling before the punch starts, so a repeated pulse swings
 * from normal size.
 */
#include "scenes/ButtonsAniamtion.h"

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Tween.h"

void ButtonsAniamtion::OnEnable() {
  object().transform.localScale = eng::Vec3::One();
  auto& tweens = eng::Tweens::Of(engine());
  const eng::TweenHandle h =
      tweens.PunchScale(object(), {kAmplitude, kAmplitude, 0}, kSeconds, kSwings, 1);
  if (delay > 0) tweens.SetDelay(h, delay);
}
