// A one-line text entry. A click focuses it; while focused it takes the frame's typed text,
// backspaces and Enter from Input. Enter, or a press anywhere else, ends the edit.
//
// Text is UTF-8 throughout: the limit counts code points and a backspace removes one whole
// code point, so a Devanagari name is never cut inside a character's bytes.
#pragma once

#include <string>

#include "engine/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Signal.h"

namespace eng {

class Text;

enum class InputContentType {
  Standard,
  Password,       // shown as bullets
  IntegerNumber,  // digits only, with one leading '-'
};

class InputField : public Cloneable<InputField, Selectable> {
 public:
  Ref<Text> textComponent; // shows the text (or the bullets)
  Ref<Text> placeholder; // shown while the text is empty
  int characterLimit = 0;         // in code points; 0 for none
  InputContentType contentType = InputContentType::Standard;
  Signal<const std::string&> onValueChanged;
  Signal<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  // Cut to the limit and filtered by the content type; fires onValueChanged when it changes
  // and `notify` is set.
  void SetText(const std::string& utf8, bool notify = true);

  bool IsFocused() const { return focused_; }
  void Focus();
  // Ends the edit: fires onEndEdit once if it was focused.
  void Unfocus();

  // Applies one frame of typing (the EventSystem calls it while focused).
  void TakeInput(const std::string& typed, int backspaces, bool enter);

  // Number of code points in UTF-8 text (invalid bytes count one each).
  static size_t CodePointCount(const std::string& utf8);
  // Removes the last code point.
  static void PopCodePoint(std::string& utf8);

  void OnClick() override;
  void OnEnable() override;
  void OnDisable() override;
  void Remap(const RefMap& map) override;

 private:
  void Refresh();
  std::string Filter(const std::string& utf8) const;
  std::string text_;
  bool focused_ = false;
};

}  // namespace eng
