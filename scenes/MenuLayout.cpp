#include "scenes/MenuLayout.h"

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UIRect.h"

void MenuLayout::Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 tallSize, eng::Vec2 widePos, eng::Vec2 wideSize) {
  places.push_back({&o, tallPos, tallSize, widePos, wideSize});
}

void MenuLayout::Add(eng::Object& o, eng::Vec2 tallPos, eng::Vec2 widePos, eng::Vec2 size) {
  Add(o, tallPos, size, widePos, size);
}

void MenuLayout::Apply(bool wide) {
  wide_ = wide;
  applied_ = true;
  for (const auto& c : canvases)
    if (c) c->referenceSize = wide ? kWide : kTall;
  for (const Place& p : places) {
    if (!p.object) continue;
    if (auto* rect = p.object->GetComponent<eng::UIRect>())
      rect->SetFixed({0, 0}, wide ? p.wideSize : p.tallSize, wide ? p.widePos : p.tallPos);
  }
}

void MenuLayout::Start() { Apply(IsWide(engine().ScreenSize())); }

void MenuLayout::Update() {
  const bool wide = IsWide(engine().ScreenSize());
  if (!applied_ || wide != wide_) Apply(wide);
}
