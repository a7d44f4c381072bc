#include "scenes/UiKit.h"

#include "board/GameSoundManger.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"

namespace ui {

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

void PlayClick() {
  if (GameSoundManger* s = GameSoundManger::instance) s->PlayButtonClick();
}

void OnClickWithSound(const eng::Ref<eng::Button>& button, std::function<void()> action) {
  if (!button) return;
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener([action = std::move(action)] {
    PlayClick();
    action();
  });
}

}  // namespace ui
