// The play scene's chat popup: the list of typed chat lines of this match, the free-text input
// and the button that opens the quick-chat and emoji picker (shown only online). While the
// chat popup is open the dice of the local seat takes no taps, so typing never rolls it.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class InputField;
class Object;
}  // namespace eng

class GameController;

class ChatHandeller : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  static ChatHandeller* Instance;

  eng::Ref<eng::Object> PlayerchatTemplate;  // one chat-list line; its first child holds the text
  eng::Ref<eng::Object> PlayerchatParent;    // the chat list
  eng::Ref<eng::Button> EmojiButton;         // opens the picker
  eng::Ref<eng::InputField> Message;         // the free-text line
  eng::Ref<eng::Button> SendButton;          // sends the free-text line

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // A line "<name> : <text>" at the end of the chat list. Lines stay for the whole match.
  void AddLine(const std::string& line);
  // Sends the typed line as a chat line of this match and clears the input; nothing for an
  // empty or blank line.
  void SendTypedMessage();
};

// The tap collider of the current dice on or off.
void SetCurrentDiceTappable(GameController* gc, bool on);
