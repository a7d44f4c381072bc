// The start-up notice dialog: a title, a message and OK, over a shade that keeps the splash
// scene from being pressed while it shows. It lives under the dialog manager for the whole run
// and is reused for every notice, its OK action replaced each time.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class NotoificationForSplash : public eng::Behaviour {
 public:
  eng::Ref<eng::Text> Title;
  eng::Ref<eng::Text> TextMsg;
  eng::Ref<eng::Button> ok;
  eng::Ref<eng::Object> loader;  // the shade shown together with the dialog

  // Shows the dialog with these texts; OK closes it and, unless more notices were shown or a
  // maintenance is listed, goes on to the login scene.
  void InitDialogForNotification(const std::string& title, const std::string& maintenenceMessage);
  bool IsShown() const;
  // Hides the shade and the dialog.
  void Hide();

 private:
  void OnOk();
};
