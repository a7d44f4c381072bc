/*
 * Keeps a field's text as filtered UTF-8 and mirrors it, with the focus state, into its Text
 * components. Typing arrives in TakeInput, which edits a copy and hands it to SetText; Filter
 * cleans it there, Refresh shows it and listeners hear of a change. Losing focus, by Enter or by
 * being disabled, goes through Unfocus, so onEndEdit fires from one place.
 */
#include "engine/ui/InputField.h"

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"

namespace eng {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte length of the code point starting at s[i]; a stray byte counts as one.
size_t CodePointLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xE0 >> 4 is 0xE, so three bytes. A sequence cut
  // off by the end of the string or lacking continuation bytes falls back to one, so loops
  // stepping by the result advance and stay in range.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if (!IsContinuation(static_cast<unsigned char>(s[i + k]))) return 1;
  return n;
}
}  // namespace

size_t InputField::CodePointCount(const std::string& utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); i += CodePointLength(utf8, i)) ++n;
  return n;
}

void InputField::PopCodePoint(std::string& utf8) {
  if (utf8.empty()) return;
  // Walk from the front so a malformed tail still loses exactly one counted unit.
  size_t last = 0;
  for (size_t i = 0; i < utf8.size(); i += CodePointLength(utf8, i)) last = i;
  utf8.erase(last);
}

std::string InputField::Filter(const std::string& utf8) const {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = CodePointLength(utf8, i);
    const std::string cp = utf8.substr(i, n);
    i += n;
    const unsigned char c = static_cast<unsigned char>(cp[0]);
    if (c < 0x20 || c == 0x7F) continue;  // control characters never belong in a field
    if (n == 1 && c >= 0x80) continue;    // a stray byte, not text
    if (contentType == InputContentType::IntegerNumber) {
      const bool digit = c >= '0' && c <= '9';
      // A minus counts only while nothing has been kept, so "-1-2" becomes "-12".
      const bool sign = c == '-' && out.empty();
      if (!digit && !sign) continue;
    }
    // Tested after the rejections, so dropped characters use up none of the limit: with a limit of
    // 2, IntegerNumber turns "a1b2c3" into "12".
    if (characterLimit > 0 && count >= size_t(characterLimit)) break;
    out += cp;
    ++count;
  }
  return out;
}

void InputField::SetText(const std::string& utf8, bool notify) {
  std::string t = Filter(utf8);
  if (t == text_) {
    // Shown again even when unchanged, since contentType and the Text references are public and
    // may have been set since.
    Refresh();
    return;
  }
  text_ = std::move(t);
  Refresh();
  if (notify) onValueChanged.InvokeFrom(*this, text_);
}

void InputField::Focus() {
  if (focused_ || !IsInteractable()) return;
  focused_ = true;
  if (Engine* e = object().engine())
    if (auto* es = e->GetSystem<EventSystem>()) es->SetFocus(this);
  Refresh();
}

void InputField::Unfocus() {
  if (!focused_) return;
  // Cleared first, so a nested Unfocus finds nothing to end and onEndEdit fires once.
  focused_ = false;
  if (Engine* e = object().engine())
    if (auto* es = e->GetSystem<EventSystem>(); es && es->Focused() == this) es->SetFocus(nullptr);
  Refresh();
  onEndEdit.InvokeFrom(*this, text_);
}

void InputField::TakeInput(const std::string& typed, int backspaces, bool enter) {
  if (!focused_) return;
  std::string t = text_;
  // Backspaces act on the old text before the typing is appended: "ab" with one backspace and "c"
  // gives "ac", reported as one change.
  for (int i = 0; i < backspaces; ++i) PopCodePoint(t);
  t += typed;
  SetText(t);
  if (enter) Unfocus();
}

void InputField::OnClick() { Focus(); }

void InputField::OnEnable() { Refresh(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  Unfocus();
}

void InputField::Remap(const RefMap& map) {
  Selectable::Remap(map);
  textComponent = Remapped(textComponent, map);
  placeholder = Remapped(placeholder, map);
}

void InputField::Refresh() {
  if (textComponent) {
    if (contentType == InputContentType::Password) {
      std::string bullets;
      for (size_t i = 0, n = CodePointCount(text_); i < n; ++i) bullets += "\u2022";
      textComponent->SetText(bullets);
    } else {
      textComponent->SetText(text_);
    }
    textComponent->showCaret = focused_;
  }
  // If both references named one Text, it would be hidden as soon as it had something to show.
  if (placeholder && placeholder != textComponent) placeholder->SetEnabled(text_.empty());
}

}  // namespace eng
