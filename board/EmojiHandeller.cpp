/*
 * Sends the emoji named by the clicked picker button through the controller, then hides the
 * picker.
 */
#include "board/EmojiHandeller.h"

#include "board/ChatHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"

void EmojiHandeller::Start() {
  if (!EmojiButton) return;
  EmojiButton->onClick.RemoveAllListeners();
  EmojiButton->onClick.AddListener([this] { SendEmojiMessage(); });
}

void EmojiHandeller::SendEmojiMessage() {
  GameController* gc = Controller.get();
  if (!gc || !EmojiButton) return;
  gc->RaiseEventSendEmojiMessage(EmojiButton->object().name);
  // Gives back the dice tap that the chat popup's Update takes away on index 0's turn.
  if (gc->Session && gc->Session->PlayerTurnIndex == 0) SetCurrentDiceTappable(gc, true);
  if (gc->EmojiPopup) gc->EmojiPopup->SetActive(false);
}
