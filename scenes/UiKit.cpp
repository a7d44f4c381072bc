/*
 * Builds UI objects in layers: Box and Fill create a child with its rect, Panel and Label put an
 * image or a text on a Box, and TextButton and Switch combine these into controls. The returned
 * references belong to objects under the given parent, so a caller can adjust them after the call.
 * Binding a click is a separate step that works on a finished button.
 */
#include "scenes/UiKit.h"

#include "board/GameSoundManger.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIRect.h"

namespace ui {

std::string L(const char* key) { return eng::Loc().Get(key); }

eng::Canvas& MakeCanvas(eng::Object& obj, int sortOrder) {
  auto& c = obj.AddComponent<eng::Canvas>();
  c.referenceSize = kCanvasSize;
  c.sortOrder = sortOrder;
  return c;
}

eng::Object& Box(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size) {
  eng::Object& o = parent.CreateChild(name);
  o.AddComponent<eng::UIRect>().SetFixed({0, 0}, size, pos);
  return o;
}

eng::Object& Fill(eng::Object& parent, const std::string& name) {
  eng::Object& o = parent.CreateChild(name);
  o.AddComponent<eng::UIRect>().SetStretch();
  return o;
}

eng::Image& Panel(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                  eng::Color color, float radius) {
  eng::Object& o = Box(parent, name, pos, size);
  auto& img = o.AddComponent<eng::Image>(color);
  img.cornerRadius = radius;
  return img;
}

eng::Text& Label(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                 const std::string& text, float fontSize, eng::Color color) {
  eng::Object& o = Box(parent, name, pos, size);
  auto& t = o.AddComponent<eng::Text>(text, fontSize);
  t.color = color;
  return t;
}

eng::Text& LineLabel(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                     const std::string& text, float fontSize, eng::Color color) {
  eng::Text& t = Label(parent, name, pos, size, text, fontSize, color);
  t.SetFitWidth(true);
  return t;
}

eng::Button& TextButton(eng::Object& parent, const std::string& name, eng::Vec2 pos,
                        eng::Vec2 size, const std::string& label, eng::Color color,
                        float fontSize) {
  // The corner radius follows the height: a button 100 units high gets a radius of 30.
  eng::Image& img = Panel(parent, name, pos, size, color, size.y * 0.3f);
  auto& b = img.object().AddComponent<eng::Button>();
  b.targetGraphic = &img;
  eng::Object& t = Fill(img.object(), "Text");
  auto& txt = t.AddComponent<eng::Text>(label, fontSize);
  txt.color = eng::Color::White();
  txt.SetBold(true);
  // A caption is one line: a longer one (a language with longer words) is drawn smaller, then
  // cut, rather than running over the button's edges.
  txt.SetFitWidth(true);
  return b;
}

eng::Toggle& Switch(eng::Object& parent, const std::string& name, eng::Vec2 pos) {
  const eng::Color green = eng::Color::Rgb(0x43A047);
  auto& track = Panel(parent, name, pos, {112, 58}, eng::Color::Rgb(0x546E7A), 29);
  // The 46-unit knob keeps a margin of 6 in the 112 x 58 track: centred at 29 it spans 6 to 52,
  // and centred at 83 it spans 60 to 106.
  auto& knobOff = Panel(track.object(), "KnobOff", {29, 29}, {46, 46}, eng::Color::Rgb(0xECEFF1), 23);
  knobOff.raycastTarget = false;
  auto& on = Panel(track.object(), "On", {56, 29}, {112, 58}, green, 29);
  on.raycastTarget = false;
  auto& knobOn = Panel(on.object(), "KnobOn", {83, 29}, {46, 46}, eng::Color::White(), 23);
  knobOn.raycastTarget = false;
  auto& t = track.object().AddComponent<eng::Toggle>();
  t.targetGraphic = &track;
  // The graphic is the whole "On" object with its knob as a child, so the two change together. The
  // grey knob needs no switching, since "On" has the track's full size and covers it.
  t.graphic = &on.object();
  return t;
}

void PlayClick() {
  if (GameSoundManger* s = GameSoundManger::instance) s->PlayButtonClick();
}

void OnClickWithSound(const eng::Ref<eng::Button>& button, std::function<void()> action) {
  if (!button) return;
  // Clearing first lets a button be bound again, as a dialog does at each showing, without one
  // click running several actions.
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener([action = std::move(action)] {
    PlayClick();
    action();
  });
}

}  // namespace ui
