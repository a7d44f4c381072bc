// Small builders for the UI the scenes make in code: panels, texts and buttons laid out with
// anchors on a canvas of 720 x 1280 units (portrait, like the phone the game is made for).
#pragma once

#include <functional>
#include <string>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Canvas;
class Engine;
class Image;
class Text;
class Toggle;
}  // namespace eng

namespace ui {

constexpr eng::Vec2 kCanvasSize{720, 1280};

// The current language's text of `key`, as the scenes' builders label what they make.
std::string L(const char* key);

eng::Canvas& MakeCanvas(eng::Object& obj, int sortOrder = 0);

// A rect of `size` whose centre sits at `pos` (canvas units from the parent's top-left).
eng::Object& Box(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size);
// A rect filling the parent.
eng::Object& Fill(eng::Object& parent, const std::string& name);

eng::Image& Panel(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                  eng::Color color, float radius = 0);
eng::Text& Label(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                 const std::string& text, float fontSize, eng::Color color);
// A label of one line kept inside its rect's width: a longer text (another language, a big
// number, a long name) is drawn smaller and, past that, cut with an ellipsis.
eng::Text& LineLabel(eng::Object& parent, const std::string& name, eng::Vec2 pos, eng::Vec2 size,
                     const std::string& text, float fontSize, eng::Color color);
// A rounded button with a centred label, kept inside the button's width; the label is the
// button object's child "Text".
eng::Button& TextButton(eng::Object& parent, const std::string& name, eng::Vec2 pos,
                        eng::Vec2 size, const std::string& label, eng::Color color,
                        float fontSize = 30);

// An on/off switch of 112 x 58 units: a grey track with its knob on the left, covered while on
// by a green track with the knob on the right (the toggle's graphic).
eng::Toggle& Switch(eng::Object& parent, const std::string& name, eng::Vec2 pos);

// The button-click sound of the menus and popups (silent until the sound manager exists).
void PlayClick();
// Makes a click on `button` play the click sound and then run `action`, in place of whatever it
// did before; nothing without a button, since a scene may leave one unwired.
void OnClickWithSound(const eng::Ref<eng::Button>& button, std::function<void()> action);

}  // namespace ui
