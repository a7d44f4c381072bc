// The play scene's message popup.
#pragma once

#include <string>

#include "engine/Component.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class ResponsePopupHandeller : public eng::Behaviour {
 public:
  static ResponsePopupHandeller* instance;

  eng::Text* TextMsg = nullptr;
  eng::Text* Title = nullptr;
  eng::Button* ok = nullptr;
  // The part that shows and hides; the handler's own object stays active so `instance` is set
  // from the start of the scene.
  eng::Object* Panel = nullptr;
  bool IsShown() const;

  void Awake() override;
  void OnDestroy() override;
  void Show(const std::string& title, const std::string& message);
  void Hide();
};
