// Tweens: a property of an object moving to a target over time with an easing curve, ticked
// once per frame after Update and the sequences.
//
//   auto& tw = Tweens::Of(engine);
//   TweenHandle h = tw.MoveLocal(pin, {1, 0, 2}, 0.3f, Ease::OutQuad);
//   tw.OnComplete(h, [&] { ... });
//   tw.PunchScale(button, {0.2f, 0.2f, 0}, 0.4f);   // the elastic pulse
//
// A tween takes its start value when it starts (after its delay) and lands exactly on its
// target at the end. A new tween of the same property of the same object replaces the running
// one (a punch is first completed, so repeated pulses never drift). Tweens of a destroyed object
// end silently: no completion call. A tween created during a frame first advances on the next.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "engine/Math.h"

namespace eng {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutBack, OutElastic, OutBounce };

// The curve at t in 0..1: 0 at 0 and 1 at 1 (OutBack and OutElastic overshoot in between).
float EaseValue(Ease ease, float t);

class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(uint64_t id) : id_(id) {}
  bool valid() const { return id_ != 0; }
  uint64_t id() const { return id_; }
  bool operator==(const TweenHandle&) const = default;

 private:
  uint64_t id_ = 0;
};

class Tweens : public EngineSystem {
 public:
  // The engine's tween system, added on first use.
  static Tweens& Of(Engine& e);

  TweenHandle MoveLocal(Object& o, Vec3 to, float seconds, Ease ease = Ease::OutQuad);
  TweenHandle ScaleTo(Object& o, Vec3 to, float seconds, Ease ease = Ease::OutQuad);
  TweenHandle RotateTo(Object& o, Vec3 toEulerDegrees, float seconds, Ease ease = Ease::OutQuad);
  // Shakes the scale around its current value by up to `punch`, `vibrato` swings over the
  // duration, dying away; ends on the original scale. `elasticity` 0..1 is how far the swings
  // go back past the original (0: only outwards).
  TweenHandle PunchScale(Object& o, Vec3 punch, float seconds, int vibrato = 10,
                         float elasticity = 1);
  // Calls `apply` each frame with the eased value, and with `to` at the end.
  TweenHandle ValueTo(float from, float to, float seconds, std::function<void(float)> apply,
                      Ease ease = Ease::Linear);
  // The same, ending silently with `owner` (for an `apply` that touches the owner).
  TweenHandle ValueTo(Object& owner, float from, float to, float seconds,
                      std::function<void(float)> apply, Ease ease = Ease::Linear);

  // --- options of a running tween; unknown or finished handles are ignored ---
  void OnComplete(TweenHandle h, std::function<void()> fn);
  void SetDelay(TweenHandle h, float seconds);
  // Real time instead of scaled time (menus that animate while the game is paused).
  void SetUnscaled(TweenHandle h, bool unscaled = true);

  // Stops the tween where it is; `complete` jumps to the end and makes the completion call.
  void Kill(TweenHandle h, bool complete = false);
  // Every tween of the object (not of its children).
  void KillAll(Object& o, bool complete = false);
  bool IsPlaying(TweenHandle h) const;
  size_t Count() const;  // running tweens

  void AfterUpdate(Engine& e) override;
  void OnObjectDestroyed(const Object& o) override;

 private:
  enum class Prop { Position, Scale, Rotation, Punch, Value };
  struct Tween {
    uint64_t id = 0;
    Object* target = nullptr;  // null for a free ValueTo
    Prop prop = Prop::Value;
    Vec3 from{}, to{};         // Punch: from = rest scale, to = punch
    float fromValue = 0, toValue = 0;
    std::function<void(float)> apply;
    std::function<void()> onComplete;
    float duration = 0, delay = 0, elapsed = 0;
    Ease ease = Ease::Linear;
    int vibrato = 10;
    float elasticity = 1;
    bool unscaled = false;
    bool started = false;
    bool dead = false;
    unsigned long long createdFrame = 0;
  };
  TweenHandle Add(Tween t);
  Tween* Find(TweenHandle h);
  const Tween* Find(TweenHandle h) const;
  void Begin(Tween& t);
  // By index: an `apply` or completion call may add tweens and move the list.
  void Apply(size_t i, float progress);
  void Finish(size_t i, bool callback);  // lands on the end value, then the completion call

  Engine* engine_ = nullptr;
  std::vector<Tween> tweens_;
  uint64_t nextId_ = 1;
};

}  // namespace eng
