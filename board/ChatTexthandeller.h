// One quick-chat button of the picker: it sends the text of its first child as a quick-chat
// line of this match.
#pragma once

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
}

class GameController;

class ChatTexthandeller : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  eng::Ref<eng::Button> ChatTextButton;

  void Start() override;  // binds the button
  void SendChatTextMessage();
};
