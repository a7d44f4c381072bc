// The play scene's message popup.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class ResponsePopupHandeller : public eng::Behaviour {
 public:
  static ResponsePopupHandeller* instance;

  eng::Ref<eng::Text> TextMsg;
  eng::Ref<eng::Text> Title;
  eng::Ref<eng::Button> ok;
  // The part that shows and hides; the handler's own object stays active so `instance` is set
  // from the start of the scene.
  eng::Ref<eng::Object> Panel;
  bool IsShown() const;

  void Awake() override;
  void OnDestroy() override;
  void Show(const std::string& title, const std::string& message);
  void Hide();
};
