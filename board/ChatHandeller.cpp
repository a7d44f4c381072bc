/*
 * Links the chat popup to the match: Awake binds the buttons, AddLine fills the list, and
 * SendTypedMessage hands typed text to the controller without adding it to the list itself. While
 * the popup is open, Update sets each frame whether the current dice takes taps. The picker's
 * buttons share SetCurrentDiceTappable to give the tap back after sending.
 */
#include "board/ChatHandeller.h"

#include <string>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"

ChatHandeller* ChatHandeller::Instance = nullptr;

void SetCurrentDiceTappable(GameController* gc, bool on) {
  // Only the collider changes: the dice stays visible, but the ray cast in DiceController::Update
  // no longer finds it.
  DiceController* dice = gc && gc->Session ? gc->Session->Dice() : nullptr;
  if (!dice || !dice->Dice) return;
  if (auto* collider = dice->Dice->GetComponent<eng::BoxCollider>()) collider->SetEnabled(on);
}

void ChatHandeller::Awake() {
  Instance = this;
  if (EmojiButton) {
    // Clearing first leaves a single listener; with two, one click would open the picker and close
    // it again.
    EmojiButton->onClick.RemoveAllListeners();
    EmojiButton->onClick.AddListener([this] {
      GameController* gc = Controller.get();
      if (gc && gc->EmojiPopup) {
        gc->EmojiPopup->SetActive(!gc->EmojiPopup->ActiveSelf());
        gc->EmojiPopup->SetAsLastSibling();
      }
    });
  }
  if (SendButton) {
    SendButton->onClick.RemoveAllListeners();
    SendButton->onClick.AddListener([this] { SendTypedMessage(); });
  }
}

void ChatHandeller::Start() {
  // Chat needs a room: offline there is nobody to talk to.
  if (EmojiButton) EmojiButton->object().SetActive(Constants::GamePlay != Constants::GamePlay_Local);
}

void ChatHandeller::Update() {
  GameController* gc = Controller.get();
  if (!gc || !gc->ChatEmojiPopup || !gc->ChatEmojiPopup->ActiveInHierarchy()) return;
  // Off while PlayerTurnIndex is 0, on for any other index.
  SetCurrentDiceTappable(gc, gc->Session && gc->Session->PlayerTurnIndex != 0);
}

void ChatHandeller::OnDestroy() {
  // A handler that has since taken over Instance keeps it.
  if (Instance == this) Instance = nullptr;
}

void ChatHandeller::AddLine(const std::string& line) {
  if (!PlayerchatTemplate || !PlayerchatParent) {
    eng::log::Warn("chat: no line template or no list; line not shown");
    return;
  }
  // A scrolled list lays its lines out itself; the newest line is scrolled into view.
  eng::Object* viewport = PlayerchatParent->Parent();
  auto* list = viewport ? viewport->GetComponent<eng::ScrollList>() : nullptr;
  eng::Object& copy = list ? list->AddItem() : engine().Instantiate(*PlayerchatTemplate, *PlayerchatParent);
  copy.SetActive(false);
  if (eng::Object* label = copy.Child(0))
    if (auto* text = label->GetComponent<eng::Text>()) text->SetText(line);
  copy.SetActive(true);
  if (list) list->SetScrollOffset(list->MaxScroll());
}

void ChatHandeller::SendTypedMessage() {
  if (!Message) return;
  const std::string text = Message->text();
  // A blank line stays in the input; other text is sent untrimmed, so " hi " keeps its spaces.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (GameController* gc = Controller.get()) gc->RaiseEventSendMessage(text);
  Message->SetText("", false);
}
