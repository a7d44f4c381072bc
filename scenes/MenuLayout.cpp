/*
 * Each registered element carries a place for both arrangements; Apply picks one by the screen's
 * shape, resizes the canvases and repositions the elements. Start applies it once and Update only
 * when the arrangement or the rounded canvas size changes, so a place added later waits for the
 * next Apply.
 */
#include "scenes/MenuLayout.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UIRect.h"

void MenuLayout::Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 tallSize, eng::Vec2 widePos, eng::Vec2 wideSize,
                     Dock dock) {
  places.push_back({&o, tallPos, tallSize, widePos, wideSize, dock});
}

void MenuLayout::Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 widePos, eng::Vec2 size, Dock dock) {
  Add(o, tallPos, size, widePos, size, dock);
}

eng::Vec2 MenuLayout::ReferenceFor(eng::Vec2 screen) {
  const eng::Vec2 base = IsWide(screen) ? kWide : kTall;
  // Keeps a zero width out of the division below.
  if (screen.x <= 0 || screen.y <= 0) return base;
  // Rounded to whole units so a window resized by a pixel does not lay everything out again.
  return {base.x, std::clamp(std::round(base.x * screen.y / screen.x), base.y, base.y * kMostStretch)};
}

void MenuLayout::Apply(eng::Vec2 screen) {
  wide_ = IsWide(screen);
  applied_ = true;
  reference_ = ReferenceFor(screen);
  // A 1080 x 2400 screen scales to a height of 1600, capped at 1440, so extra is 160: Middle
  // elements shift by 80, Bottom ones by 160.
  const float extra = reference_.y - (wide_ ? kWide.y : kTall.y);
  for (const auto& c : canvases)
    if (c) c->referenceSize = reference_;
  for (const Place& p : places) {
    if (!p.object) continue;
    eng::Vec2 pos = wide_ ? p.widePos : p.tallPos;
    pos.y += p.dock == Dock::Top ? 0 : p.dock == Dock::Middle ? extra / 2 : extra;
    if (auto* rect = p.object->GetComponent<eng::UIRect>()) rect->SetFixed({0, 0}, wide_ ? p.wideSize : p.tallSize, pos);
  }
}

void MenuLayout::Start() { Apply(engine().ScreenSize()); }

void MenuLayout::Update() {
  const eng::Vec2 screen = engine().ScreenSize();
  if (!applied_ || IsWide(screen) != wide_ || ReferenceFor(screen) != reference_) Apply(screen);
}
