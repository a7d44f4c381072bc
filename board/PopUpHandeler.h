// A plain message popup with a header, a message and two buttons. The exit popups are made from
// templates that carry one; whoever makes the popup wires its buttons.
#pragma once

#include <string>

#include "engine/Component.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class PopUpHandeler : public eng::Cloneable<PopUpHandeler, eng::Behaviour> {
 public:
  // The popup that started last; null once it is gone.
  static PopUpHandeler* instance;

  eng::Text* text_msg = nullptr;
  eng::Text* txt_header = nullptr;
  eng::Button* Button_Close = nullptr;
  eng::Button* Button_Yes = nullptr;

  void Start() override;
  void OnDestroy() override;
  void Remap(const eng::RefMap& map) override;

  void LoadMessage(const std::string& msg);
};
