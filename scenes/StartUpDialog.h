// What the application's three start-up dialogs (notice, maintenance, update) share: a title, a
// message, an OK button whose action each dialog decides, and the shade shown with the dialog.
// Each showing puts the shade and the dialog over everything else and binds OK anew.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class StartUpDialog : public eng::Behaviour {
 public:
  eng::Ref<eng::Text> Title;
  eng::Ref<eng::Text> TextMsg;
  eng::Ref<eng::Button> ok;
  eng::Ref<eng::Object> loader;  // the shade shown together with the dialog

  bool IsShown() const;
  // Hides the shade and the dialog.
  void Hide();

 protected:
  // Shows the shade and the dialog, newest on top, with these texts; OK runs OnOk.
  void Show(const std::string& title, const std::string& message);
  virtual void OnOk() = 0;
};
