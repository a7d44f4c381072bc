/*
 * Binds a picker button so that a click sends its own label with the local user's id and then
 * hides the picker.
 */
#include "board/ChatTexthandeller.h"

#include "board/ChatHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomModels.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

void ChatTexthandeller::Start() {
  if (!ChatTextButton) return;
  ChatTextButton->onClick.RemoveAllListeners();
  ChatTextButton->onClick.AddListener([this] { SendChatTextMessage(); });
}

void ChatTexthandeller::SendChatTextMessage() {
  GameController* gc = Controller.get();
  if (!gc || !ChatTextButton) return;
  eng::Object* label = ChatTextButton->object().Child(0);
  auto* text = label ? label->GetComponent<eng::Text>() : nullptr;
  // A button without a child, or whose child has no text, sends nothing, yet the picker still
  // closes.
  if (text) gc->RaiseEvents(Constants::SEND_TEXT_MESSAGE_EVENT, MessageRequest(Preferences::GetUserId(), text->text()));
  // Undoes ChatHandeller::Update, which switches this collider off on index 0's turn while the
  // chat popup shows.
  if (gc->Session && gc->Session->PlayerTurnIndex == 0) SetCurrentDiceTappable(gc, true);
  if (gc->EmojiPopup) gc->EmojiPopup->SetActive(false);
}
