// The play scene controller's chat half: quick-chat lines, emoji and typed lines sent to the
// room and shown in the seats' bubbles when the room sends them back.
#include <string>

#include "board/ChatHandeller.h"
#include "board/GameController.h"
#include "board/GamePlayResources.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomModels.h"
#include "engine/Object.h"
#include "engine/Sequence.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {

// Calls fn with the seat index for each seat whose UserId matches. The scan does not stop at the
// first match, so a user holding seats 0 and 2 gets two calls.
template <class Fn>
void ForEachSeatOf(const GameController& gc, const std::string& userId, Fn&& fn) {
  // A message of a user without a seat (a spectator, a stale id) shows nowhere.
  if (userId.empty()) return;
  // The cap of 4 keeps i inside PlayerChatBox and PlayerEmojiBox, which the callbacks index with
  // it; gamePlayers is a vector and sets no such limit itself.
  for (size_t i = 0; i < gc.gamePlayers.size() && i < 4; ++i)
    if (gc.gamePlayers[i] && gc.gamePlayers[i]->UserId == userId) fn(i);
}

void ShowChatBubble(GameController& gc, size_t seat, const std::string& message) {
  eng::Object* box = gc.PlayerChatBox[seat].get();
  if (!box) return;
  // The text is set before the box is activated, so the bubble does not open with the previous
  // message.
  if (eng::Object* label = box->Child(0))
    if (auto* text = label->GetComponent<eng::Text>()) text->SetText(message);
  box->SetActive(true);
  box->SetAsLastSibling();
  gc.StartSequence(gc.OffPlayerChatBoxPanel(gc.PlayerChatBox[seat]));
}

}  // namespace

// The box is taken by value because the coroutine outlives the call that starts it; its own copy
// remains usable after the wait.
eng::Sequence GameController::OffPlayerChatBoxPanel(eng::Ref<eng::Object> box) {
  co_await eng::Seconds(ChatBubbleSeconds);
  if (box) box->SetActive(false);
}

void GameController::SetPlayerMessageInBoard(const MessageSendModel& message) {
  ForEachSeatOf(*this, message.UserId, [&](size_t i) { ShowChatBubble(*this, i, message.Message); });
}

void GameController::SetPlayerEmojiMessageInBoard(const EmojiSendModel& message) {
  ForEachSeatOf(*this, message.UserId, [&](size_t i) {
    eng::Object* box = PlayerEmojiBox[i].get();
    if (!box) return;
    // The id completes the resource path: "3" loads "GamePlay/3".
    if (eng::Object* picture = box->Child(0))
      if (auto* image = picture->GetComponent<eng::Image>()) image->sprite = GamePlayResources::Load("GamePlay/" + message.EmojIndex);
    box->SetActive(true);
    box->SetAsLastSibling();
    StartSequence(OffPlayerChatBoxPanel(PlayerEmojiBox[i]));
  });
}

void GameController::SetPlayersMessageList(const TextChatSendModel& message) {
  ForEachSeatOf(*this, message.UserId, [&](size_t i) {
    ShowChatBubble(*this, i, message.Message);
    // This runs inside the seat loop, so a sender without a seat adds no line to the list either.
    // A line reads "Ann : hello".
    if (ChatHandeller::Instance) ChatHandeller::Instance->AddLine(message.UserName + " : " + message.Message);
  });
}

bool GameController::RaiseEventSendEmojiMessage(const std::string& Message) {
  return RaiseEvents(Constants::SEND_EMOJI_MESSAGE_EVENT, EmojiRequest(Preferences::GetUserId(), Message));
}

bool GameController::RaiseEventSendMessage(const std::string& Message) {
  // The name travels with the text, since the receiving side builds its list line from
  // message.UserName.
  const auto profile = Preferences::GetProfile();
  return RaiseEvents(Constants::SEND_MESSAGE_EVENT, TextChatRequest(profile.userId, profile.userName, Message));
}
