// One emoji button of the picker: the button object's name is the emoji's id, sent as the
// emoji of this match.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
}

class GameController;

class EmojiHandeller : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  eng::Ref<eng::Button> EmojiButton;

  void Start() override;  // binds the button
  void SendEmojiMessage();
};
