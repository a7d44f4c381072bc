/*
 * Animates object transforms and plain float values over time. The creating calls fill a Tween and
 * hand it to Add, which retires rivals on the same target and appends it. AfterUpdate then counts
 * down the delay, lets Begin read the start value and passes the progress to Apply, or to Finish
 * once it reaches 1. Callbacks may add tweens and so move the list, which is why a tween is only
 * marked dead and stays at its index until the sweep that ends AfterUpdate.
 */
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/Object.h"

namespace eng {

namespace {
// A pending destroy of an ancestor counts as well as the object's own, so the walk climbs to the
// root.
bool GoingAway(const Object& o) {
  for (const Object* p = &o; p; p = p->Parent())
    if (p->IsDestroyPending()) return true;
  return false;
}
}  // namespace

float EaseValue(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2;
    // At t = 0.5, u is -0.5 and the result about 1.09, past the target; at t = 1 both terms vanish
    // and leave 1.
    case Ease::OutBack: {
      constexpr float c1 = 1.70158f, c3 = c1 + 1;
      const float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Ease::OutElastic: {
      if (t <= 0) return 0;
      // The formula itself gives about 1.0005 here, so the end is returned exactly.
      if (t >= 1) return 1;
      constexpr float c4 = 2 * kPi / 3;
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    }
    // Four parabolas that join at 1. As n1 is d1 squared, the first reaches 1 at t = 1 / d1; the
    // later ones dip to 0.75, 0.9375 and 0.984375 before the curve settles.
    case Ease::OutBounce: {
      constexpr float n1 = 7.5625f, d1 = 2.75f;
      if (t < 1 / d1) return n1 * t * t;
      if (t < 2 / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
      }
      if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
      }
      t -= 2.625f / d1;
      return n1 * t * t + 0.984375f;
    }
  }
  return t;
}

Tweens& Tweens::Of(Engine& e) {
  Tweens* t = e.GetSystem<Tweens>();
  if (!t) t = &e.AddSystem<Tweens>();
  t->engine_ = &e;
  return *t;
}

TweenHandle Tweens::Add(Tween t) {
  Engine* e = engine_;  // set by Of, the only way a Tweens is made
  t.id = nextId_++;
  // Created inside a frame: the first advance is the next frame's, so a tween of n seconds
  // ends n seconds after the frame that made it.
  t.createdFrame = e && e->InFrame() ? e->time().frameCount : ~0ull;
  if (t.target && t.prop != Prop::Value) {
    // A punch moves the scale, so it competes with ScaleTo as well as with other punches. Value
    // tweens skip this, and several can run on one owner.
    const auto channel = [](Prop p) { return p == Prop::Punch ? Prop::Scale : p; };
    for (size_t i = 0; i < tweens_.size(); ++i) {
      Tween& o = tweens_[i];
      if (o.dead || o.target != t.target || channel(o.prop) != channel(t.prop)) continue;
      if (o.prop == Prop::Punch)
        Finish(i, false);  // back to the rest scale before anything else moves it
      else
        o.dead = true;
    }
  }
  tweens_.push_back(std::move(t));
  // The id is read from the stored element, since t has been moved from.
  return TweenHandle(tweens_.back().id);
}

TweenHandle Tweens::MoveLocal(Object& o, Vec3 to, float seconds, Ease ease) {
  Tween t;
  t.target = &o;
  t.prop = Prop::Position;
  t.to = to;
  t.duration = seconds;
  t.ease = ease;
  return Add(std::move(t));
}

TweenHandle Tweens::ScaleTo(Object& o, Vec3 to, float seconds, Ease ease) {
  Tween t;
  t.target = &o;
  t.prop = Prop::Scale;
  t.to = to;
  t.duration = seconds;
  t.ease = ease;
  return Add(std::move(t));
}

TweenHandle Tweens::RotateTo(Object& o, Vec3 to, float seconds, Ease ease) {
  Tween t;
  t.target = &o;
  t.prop = Prop::Rotation;
  t.to = to;
  t.duration = seconds;
  t.ease = ease;
  return Add(std::move(t));
}

TweenHandle Tweens::PunchScale(Object& o, Vec3 punch, float seconds, int vibrato, float elasticity) {
  Tween t;
  t.target = &o;
  t.prop = Prop::Punch;
  t.to = punch;
  t.duration = seconds;
  // With no half-waves the sine would stay at 0 and nothing would move.
  t.vibrato = std::max(1, vibrato);
  t.elasticity = std::clamp(elasticity, 0.0f, 1.0f);
  return Add(std::move(t));
}

TweenHandle Tweens::ValueTo(float from, float to, float seconds, std::function<void(float)> apply,
                            Ease ease) {
  Tween t;
  t.prop = Prop::Value;
  t.fromValue = from;
  t.toValue = to;
  t.apply = std::move(apply);
  t.duration = seconds;
  t.ease = ease;
  return Add(std::move(t));
}

TweenHandle Tweens::ValueTo(Object& owner, float from, float to, float seconds,
                            std::function<void(float)> apply, Ease ease) {
  Tween t;
  // Here the target only ties the tween's life to the owner: KillAll, a pending destroy and
  // OnObjectDestroyed reach it through this pointer.
  t.target = &owner;
  t.prop = Prop::Value;
  t.fromValue = from;
  t.toValue = to;
  t.apply = std::move(apply);
  t.duration = seconds;
  t.ease = ease;
  return Add(std::move(t));
}

// The pointer holds only until the list next changes. A default handle has id 0 and finds nothing,
// because ids start at 1.
Tweens::Tween* Tweens::Find(TweenHandle h) {
  for (auto& t : tweens_)
    if (t.id == h.id() && !t.dead) return &t;
  return nullptr;
}

const Tweens::Tween* Tweens::Find(TweenHandle h) const {
  for (auto& t : tweens_)
    if (t.id == h.id() && !t.dead) return &t;
  return nullptr;
}

void Tweens::OnComplete(TweenHandle h, std::function<void()> fn) {
  if (Tween* t = Find(h)) t->onComplete = std::move(fn);
}

void Tweens::SetDelay(TweenHandle h, float seconds) {
  // Once started, the start value has been read and time is running, so a later delay is ignored.
  if (Tween* t = Find(h); t && !t->started) t->delay = std::max(0.0f, seconds);
}

void Tweens::SetUnscaled(TweenHandle h, bool unscaled) {
  if (Tween* t = Find(h)) t->unscaled = unscaled;
}

void Tweens::Kill(TweenHandle h, bool complete) {
  for (size_t i = 0; i < tweens_.size(); ++i)
    if (tweens_[i].id == h.id() && !tweens_[i].dead) {
      if (complete)
        Finish(i, true);
      else
        tweens_[i].dead = true;
      return;
    }
}

void Tweens::KillAll(Object& o, bool complete) {
  for (size_t i = 0; i < tweens_.size(); ++i)
    if (tweens_[i].target == &o && !tweens_[i].dead) {
      if (complete)
        Finish(i, true);
      else
        tweens_[i].dead = true;
    }
}

bool Tweens::IsPlaying(TweenHandle h) const { return Find(h) != nullptr; }

size_t Tweens::Count() const {
  // Dead tweens can still sit in the list until the next sweep, so its size would count too many.
  return size_t(std::count_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return !t.dead; }));
}

// Runs after the delay, so the start value includes whatever moved the object in the meantime.
void Tweens::Begin(Tween& t) {
  t.started = true;
  if (!t.target) return;
  const Transform& tf = t.target->transform;
  switch (t.prop) {
    case Prop::Position: t.from = tf.localPosition; break;
    case Prop::Scale:
    case Prop::Punch: t.from = tf.localScale; break;
    case Prop::Rotation: t.from = tf.localEulerAngles; break;
    case Prop::Value: break;
  }
}

void Tweens::Apply(size_t i, float progress) {
  Tween& t = tweens_[i];
  if (t.prop == Prop::Value) {
    const float v = t.fromValue + (t.toValue - t.fromValue) * EaseValue(t.ease, progress);
    auto apply = t.apply;  // may add tweens, which moves `t`
    if (apply) apply(v);
    return;
  }
  Transform& tf = t.target->transform;
  if (t.prop == Prop::Punch) {
    // A dying swing: `vibrato` half-waves, the inward ones shortened by the elasticity.
    float wave = std::sin(progress * float(t.vibrato) * kPi);
    if (wave < 0) wave *= t.elasticity;
    // With vibrato 10, progress 0.05 is the peak of the first outward swing and adds 0.95 of the
    // punch. At 0.15 the wave is -1, and elasticity 0.5 makes that -0.425 of it.
    tf.localScale = t.from + t.to * (wave * (1 - progress));
    return;
  }
  const Vec3 v = Lerp(t.from, t.to, EaseValue(t.ease, progress));
  if (t.prop == Prop::Position) tf.localPosition = v;
  if (t.prop == Prop::Scale) tf.localScale = v;
  if (t.prop == Prop::Rotation) tf.localEulerAngles = v;
}

void Tweens::Finish(size_t i, bool callback) {
  // A tween can be finished before its first step, and a punch needs the rest scale that Begin
  // reads.
  if (!tweens_[i].started) Begin(tweens_[i]);
  // Marked before the callbacks run, so that inside them IsPlaying is false for this handle and
  // killing it again does nothing.
  tweens_[i].dead = true;
  Tween& t = tweens_[i];
  if (t.prop == Prop::Value) {
    // Everything needed is copied out first, because apply may add a tween and leave t dangling.
    auto apply = t.apply;
    auto done = callback ? t.onComplete : nullptr;
    const float v = t.toValue;
    if (apply) apply(v);
    if (done) done();
    return;
  }
  Transform& tf = t.target->transform;
  switch (t.prop) {
    case Prop::Position: tf.localPosition = t.to; break;
    case Prop::Scale: tf.localScale = t.to; break;
    case Prop::Punch: tf.localScale = t.from; break;
    case Prop::Rotation: tf.localEulerAngles = t.to; break;
    case Prop::Value: break;
  }
  if (callback && t.onComplete) {
    auto done = t.onComplete;
    done();
  }
}

void Tweens::AfterUpdate(Engine& e) {
  engine_ = &e;
  const unsigned long long frame = e.time().frameCount;
  // Fixed before the loop, so tweens added by callbacks wait for a later call.
  const size_t n = tweens_.size();
  for (size_t i = 0; i < n; ++i) {
    {
      Tween& t = tweens_[i];
      if (t.dead || t.createdFrame == frame) continue;
      if (t.target && GoingAway(*t.target)) {
        t.dead = true;  // going at the end of this frame: no last step, no completion
        continue;
      }
      float dt = t.unscaled ? e.time().unscaledDeltaTime : e.time().deltaTime;
      if (t.delay > 0) {
        t.delay -= dt;
        if (t.delay > 0) continue;
        // The time left over after the delay goes into the first step: a delay of 0.1 and a dt of
        // 0.25 leave 0.15.
        dt = -t.delay;
        t.delay = 0;
      }
      if (!t.started) Begin(t);
      t.elapsed += dt;
    }
    const Tween& t = tweens_[i];
    // A duration of zero or less finishes on the first step and avoids the division.
    const float progress = t.duration <= 0 ? 1 : std::min(1.0f, t.elapsed / t.duration);
    if (progress >= 1)
      Finish(i, true);
    else
      Apply(i, progress);
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return t.dead; }),
                tweens_.end());
}

void Tweens::OnObjectDestroyed(const Object& o) {
  // Only pointers are compared here, and a dead tween's target is not followed again.
  for (auto& t : tweens_)
    if (t.target == &o) t.dead = true;
}

}  // namespace eng
