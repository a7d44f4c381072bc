// A pick-one list. A click opens a list of option buttons on top of the canvas, below the
// dropdown; a pick or a press outside the list closes it. While open, a transparent blocker
// over the whole canvas takes presses outside the list, so nothing underneath reacts.
#pragma once

#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Signal.h"

namespace eng {

class Object;
class Text;

class Dropdown : public Cloneable<Dropdown, Selectable> {
 public:
  Dropdown() = default;
  Dropdown(const Dropdown& o);

  Ref<Text> captionText;  // shows the chosen option
  Signal<int> onValueChanged;

  // Optional: an (inactive) object with a Button and a Text below it, copied per option.
  // Without it each option is a plain coloured row built from the style fields below.
  Ref<Object> itemTemplate;
  float itemHeight = 48;        // canvas units
  float itemFontSize = 26;
  float maxListHeight = 300;    // the list scrolls beyond this
  Color listColor = Color::Rgb(0x2a3440);
  Color itemColor = Color::Rgb(0x35414f);
  Color selectedItemColor = Color::Rgb(0x4a6a8a);
  Color itemTextColor = Color::White();

  const std::vector<std::string>& options() const { return options_; }
  void SetOptions(std::vector<std::string> opts);  // keeps the value when still in range
  void AddOption(std::string opt);
  void ClearOptions();

  int value() const { return value_; }
  // Clamped to the options; fires onValueChanged when it changes and `notify` is set.
  void SetValue(int index, bool notify = true);

  bool IsExpanded() const { return list_ != nullptr; }
  void Show();
  void Hide();
  // While shown, the object whose children are the option rows, in option order; else null.
  Object* List() const { return rows_; }

  void OnClick() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Remap(const RefMap& map) override;

 private:
  void RefreshCaption();
  void Pick(int index);
  std::vector<std::string> options_;
  int value_ = 0;
  Object* list_ = nullptr;     // the blocker holding the list, under the canvas object
  Object* rows_ = nullptr;     // inside list_
};

}  // namespace eng
