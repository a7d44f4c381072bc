// The maintenance dialog: a title, the maintenance window and OK, over its shade. OK asks the
// server again while the maintenance is forced (the dialog stays until an answer lists none),
// and otherwise closes and goes on to the login scene. Reused for every maintenance notice.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class MaintanaceMessage : public eng::Behaviour {
 public:
  eng::Ref<eng::Text> Title;
  eng::Ref<eng::Text> TextMsg;
  eng::Ref<eng::Button> ok;
  eng::Ref<eng::Object> loader;  // the shade shown together with the dialog

  void InitDialog(const std::string& title, const std::string& maintenenceMessage, bool isforcefully);
  bool IsShown() const;
  bool IsForced() const { return forced_; }
  void Hide();

 private:
  void OnOk();
  bool forced_ = false;
};
