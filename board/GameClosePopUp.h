// The popup that tells the user the server closed the game. While it is shown its OK button
// takes the user to the menu, leaving the room first if the client is still in one.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

class GameClosePopUp : public eng::Behaviour {
 public:
  eng::Ref<eng::Button> Button_Ok;
  eng::Ref<eng::Text> msgText;

  // Each showing takes the text of the current language and wires OK; hiding unwires it.
  void OnEnable() override;
  void OnDisable() override;

  void OkButton();
};
