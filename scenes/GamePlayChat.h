// Builds the play scene's chat: a speech bubble and an emoji bubble beside each seat's info
// panel, the button that opens the picker (online only), the picker with its emoji and
// quick-chat lines, and the chat popup with the match's chat list and a line to type.
#pragma once

namespace eng {
class Object;
}

class GameController;

namespace scenes {

void BuildChat(GameController& gc, eng::Object& canvas, eng::Object& templates);

}  // namespace scenes
