// A plain message popup with a header, a message and two buttons. The exit popups are made from
// templates that carry one; whoever makes the popup wires its buttons.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class PopUpHandeler : public eng::Cloneable<PopUpHandeler, eng::Behaviour> {
 public:
  // The popup that started last; null once it is gone.
  static PopUpHandeler* instance;

  eng::Ref<eng::Text> text_msg;
  eng::Ref<eng::Text> txt_header;
  eng::Ref<eng::Button> Button_Close;
  eng::Ref<eng::Button> Button_Yes;

  void Start() override;
  void OnDestroy() override;
  void Remap(const eng::RefMap& map) override;

  void LoadMessage(const std::string& msg);
};
