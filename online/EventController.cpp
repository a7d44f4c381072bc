/*
 * Connects the play scene to the events of the online room. OnEnable hooks into the room service
 * wrapper, whose events pass through ServerResponse, which accepts text content only, to Handle;
 * that feeds the session's mirror of the match first, then reads the JSON and calls the game
 * controller, the dice or the pin movement. Requests go the other way, through RaiseEvent. Content
 * that cannot be read is logged and dropped without touching the scene, apart from the reset at a
 * new turn. The wrapper outlives the scene, so OnDestroy has to unhook.
 */
#include "online/EventController.h"

#include <optional>
#include <vector>

#include "board/ActionTimeController.h"
#include "board/DiceController.h"
#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PlayerController.h"
#include "board/ResponsePopupHandeller.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "common/RoomSession.h"
#include "engine/Assert.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "moves/PinMovement.h"
#include "online/RoomServiceManager.h"

namespace {

// Names the delayed call, so that Invoke and CancelInvoke mean the same one.
constexpr const char* kGameInit = "SendGameinitEvent";

// Leaves the room as an inactive participant, when the client is in one.
void LeaveCurrentRoom() {
  // Callers do not wait for the result: they go on to the popup or the menu, and a failure is
  // merely logged.
  if (RoomSession* room = RoomSession::Current(); room && room->InRoom())
    room->LeaveRoom([](bool ok) {
      if (!ok) eng::log::Warn("leaving the match room failed");
    });
}

// The stored value works the other way round from the key's name: 0 lets chat through, any other
// value mutes it.
bool ChatMuted() { return eng::Prefs().GetInt(EventController::GameChatOnKey) != 0; }

// An empty result has already been logged, so the cases in Handle simply return on it.
template <class T>
std::optional<T> Model(uint8_t code, const std::string& text) {
  auto m = ParseModel<T>(text);
  if (!m) eng::log::Warn("room event {}: the content is not the expected JSON object; ignored", code);
  return m;
}

// An empty list is a valid result, distinct from no list; UPDATED_PLAYER_DATA treats the two
// differently.
template <class T>
std::optional<std::vector<T>> List(uint8_t code, const std::string& text) {
  auto l = ParseModelList<T>(text);
  if (!l) eng::log::Warn("room event {}: the content is not the expected JSON list; ignored", code);
  return l;
}

}  // namespace

// --- lifecycle -------------------------------------------------------------------------------

void EventController::OnEnable() {
  if (RoomServiceManager* rsm = RoomServiceManager::Instance) {
    rsm->Attach(this);
    // Off, then on: however often the dispatcher is enabled, each event is handled once.
    rsm->DeAttachEvent({});
    rsm->AttachEvent([this](uint8_t code, const nlohmann::json& data, int sender) {
      ServerResponse(code, data, sender);
    });
  } else {
    eng::log::Warn("event dispatcher: no room service wrapper to listen to");
  }
  // Cancelling first means that enabling twice within the delay still sends one init request.
  CancelInvoke(kGameInit);
  Invoke(kGameInit, [this] { SendGameinitEvent(); }, GameInitDelaySeconds);
}

// Only the waiting init request is dropped. The hook into the wrapper stays until OnDestroy, so
// events still arrive while this component is disabled.
void EventController::OnDisable() {
  CancelInvoke(kGameInit);
}

void EventController::OnDestroy() {
  Unregister();
}

void EventController::Unregister() {
  // Detaches as the callback target only if this dispatcher is still the one registered, and does
  // nothing when the wrapper is already gone.
  RoomServiceManager* rsm = RoomServiceManager::Instance;
  if (!rsm) return;
  // The wrapper outlives the play scene: it must not call back into a dead dispatcher.
  if (rsm->ServiceCallbacks == this) rsm->Detach();
  rsm->DeAttachEvent({});
  rsm->EventResponse = nullptr;
}

// --- requests --------------------------------------------------------------------------------

bool EventController::RaiseEvent(uint8_t EventCode, const std::string& data) {
  // The requests below all leave through here, so each is logged. They do not use the returned
  // result.
  eng::log::Info("RAISING EVENT::::::EVENT CODE {} DATA {}", EventCode, data);
  return SendFromDispatcher(EventCode, data);
}

// Sent after the delay set in OnEnable and again by JoinedRoom, so one match may see it more than
// once.
void EventController::SendGameinitEvent() { RaiseEvent(Constants::SEND_GAME_INIT, InitRequest(Preferences::GetUserId())); }

void EventController::SendDiceNumberEvent(const std::string& UserID) {
  RaiseEvent(Constants::SEND_DICE_NUMBER, DiceRequest(UserID));
}

void EventController::PinSelected(const std::string& UserID, int SelectedPinIndex, int PosFrom, int PosTo,
                                  int DiceNumber, bool flag, bool IsRepeatMyTurn) {
  // The last two arguments swap places here: this method takes flag before IsRepeatMyTurn, the
  // request builder takes them the other way round. Both are bool, so the compiler would not
  // notice a mix-up.
  RaiseEvent(Constants::PIN_SELECTED,
             PinSelectedRequest(UserID, SelectedPinIndex, PosFrom, PosTo, DiceNumber, IsRepeatMyTurn, flag));
}

void EventController::PinWin(const std::string& UserId) {
  // Shares its content, just the user id, with LeaveRoom; the event code tells the two apart.
  RaiseEvent(Constants::PLAYER_WIN, PinWinHomeRequest(UserId));
}

void EventController::LeaveRoom(const std::string& UserId) {
  // Raised before the room is left, because an event can reach the others only from inside the
  // room. The menu is then loaded without waiting for the leave to finish.
  RaiseEvent(Constants::LEAVE_ROOM, PinWinHomeRequest(UserId));
  LeaveCurrentRoom();
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, true);
}

void EventController::StartPrivateGame() { RaiseEvent(Constants::START_PRIVATE_GAME, ""); }

void EventController::JoinedRoom() { SendGameinitEvent(); }

// --- answers ---------------------------------------------------------------------------------

void EventController::ServerResponse(uint8_t Responsecode, const nlohmann::json& data, int senderID) {
  eng::log::Info("Responsecode is :: {} , data is : {}, senderID is :: {}", Responsecode,
                 data.is_string() ? data.get<std::string>() : data.dump(), senderID);
  // Taking a string out of any other JSON type would throw, so such content stops here.
  if (!data.is_string()) {
    eng::log::Warn("room event {}: the content is not text; ignored", Responsecode);
    return;
  }
  Handle(Responsecode, data.get<std::string>());
}

void EventController::Handle(uint8_t code, const std::string& text) {
  GameController* gc = Controller.get();
  if (!ENG_ASSERT(gc, "the play scene hands its dispatcher the controller")) return;
  // The mirror of the server's match takes every event first, in delivery order; the scene then
  // animates it.
  if (gc->Session) gc->Session->FollowServer(code, text);
  using namespace Constants;
  // The mirror above has by now seen the event even if its content turns out unreadable here or
  // its code is one the scene ignores. Each case checks its content before using it.
  switch (code) {
    case SET_PLAYER_DATA: {
      auto list = List<Playerdata>(code, text);
      if (!list) return;
      gc->SetPlayerData(*list);
      gc->SetPotFromPlayerData(*list);
      return;
    }
    case SET_POSITION: {
      auto list = List<PositionModel>(code, text);
      if (!list) return;
      gc->SetColor(*list);
      gc->SetPlayerPositions(*list);
      return;
    }
    // The reset comes before the content is read, so the last turn's markers, timers and dice go
    // even if the new turn is unreadable. It also has to come before GetPlayerTurn, since it hides
    // the dice of the seat the controller still has on turn.
    case SET_TURN: {
      ResetPlayer();
      auto turn = Model<TurnModel>(code, text);
      if (!turn) return;
      Preferences::SetTurn(text);
      gc->GetPlayerTurn(*turn);
      return;
    }
    case RESPONSE_TURN_SKIP:
      if (auto list = List<TurnSkipModel>(code, text)) gc->TurnSkipResponse(*list);
      return;
    // The walk is PinMovement's code but runs as a sequence of this dispatcher. It still counts in
    // PinMovement::Busy() through its guard.
    case RESPONSE_PIN_BITE:
      if (auto bite = Model<Online_PinBite>(code, text); bite && gc->Session && gc->Session->Movement)
        StartSequence(gc->Session->Movement->OnlinePinBackToHome(*bite));
      return;
    // Frees the lock on choosing a pin; the content is not read here.
    case PLAYER_WIN:
      if (gc->Session) gc->Session->PinMove = false;
      return;
    case WARNING_MESSAGE:
      if (auto w = Model<WarningMessage>(code, text)) eng::log::Info("server warning: {}", w->Message);
      return;
    // The message is parsed merely as a check: an unreadable one leaves the popup up and the match
    // not started.
    case START_GAME:
      if (!Model<WelcomeMessage>(code, text)) return;
      if (ResponsePopupHandeller::instance) ResponsePopupHandeller::instance->Hide();
      if (gc->Session) gc->Session->IsGameStart = true;
      return;
    case PIN_WIN_HOME:
      if (auto done = Model<PinMoveDoneModel>(code, text)) gc->SetPinToWinConatiner(*done);
      return;
    case DESTROY_PIN:
      if (auto d = Model<BackgroundUserId>(code, text)) gc->DestroyRoundCircleOfPins(*d);
      return;
    case LEAVE_PLAYER:
      OnLeavePlayer(text);
      return;
    case EXTRA_TIMER:
      if (auto turn = Model<TurnModel>(code, text)) gc->SetPlayerTurnTimer(*turn);
      return;
    // Muting is tested before parsing, so muted chat causes no warnings about its content either.
    // The same holds for the two chat cases below.
    case SEND_MESSAGE_EVENT:
      if (ChatMuted()) return;
      if (auto m = ParseTextChat(text)) gc->SetPlayersMessageList(*m);
      else eng::log::Warn("room event {}: the content is not a chat line; ignored", code);
      return;
    case SEND_TEXT_MESSAGE_EVENT:
      if (ChatMuted()) return;
      if (auto m = Model<MessageSendModel>(code, text)) gc->SetPlayerMessageInBoard(*m);
      return;
    case SEND_EMOJI_MESSAGE_EVENT:
      if (ChatMuted()) return;
      if (auto m = Model<EmojiSendModel>(code, text)) gc->SetPlayerEmojiMessageInBoard(*m);
      return;
    case BOT_OPPONENT_CONTAINER_PIN_COUNT:
      if (auto list = List<BotPinList>(code, text)) gc->SetBotPinBiteData(*list);
      return;
    case NO_PLAYER_FOUND:
      if (ResponsePopupHandeller::instance) ResponsePopupHandeller::instance->Show("", eng::Loc().Get("no_player_found"));
      return;
    case NEW_GAME_WIN:
      OnNewGameWin(text);
      return;
    case RESPONSE_DICE_NUMBER: {
      auto dice = Model<DiceNumberModel>(code, text);
      if (!dice) return;
      DiceController* d = gc->Session ? gc->Session->Dice() : nullptr;
      if (!d) return;
      // The number is stored before either branch, as the roll animation and the plain display
      // both follow from this answer.
      d->DiceNumber = dice->Dice_Number;
      if (dice->IsDiceRotate) d->RollOnlineDice(*dice);
      else d->SetLastDiceNumber();
      return;
    }
    case RESPONSE_PIN_SELECTED:
      // The answer to a choice: the controller starts the move, then the lock that SetSelectedPin
      // took is released for the next choice.
      if (auto move = Model<PinToMove>(code, text)) {
        gc->PinMove(*move);
        if (gc->Session) gc->Session->PinMove = false;
      }
      return;
    case UPDATED_PLAYER_DATA: {
      auto list = List<UpdatedPlayerPosition>(code, text);
      if (!list) return;
      // The controller gets a pointer into a local list, which is gone once this case returns. An
      // empty list brings nothing to restore, so just the loader is hidden.
      if (!list->empty()) gc->UpdatePlayerDataOnReturningForeground(&*list);
      else if (gc->LoaderPanel) gc->LoaderPanel->SetActive(false);
      return;
    }
    case GAME_RUNNING:
      // The search panel shows the opposite of the running state: a running match hides it, a
      // stopped one brings it back.
      if (auto run = Model<GameRun>(code, text); run && gc->SearchingPlayer)
        gc->SearchingPlayer->SetActive(!run->isGameRunning);
      return;
    case IS_GAME_CLOSED:
      if (auto closed = Model<GameClose>(code, text); closed && closed->IsGameClose) gc->ShowGameClosePopUp();
      return;
    default:
      return;  // the client's own requests coming back, and codes it does not read
  }
}

namespace {

// The lose popup's caption says what its amount is: the stake that went, or the prize of a
// place below the first.
void SetLoseCaption(GameController& gc, const std::string& caption) {
  // Without a popup, or without a caption object holding a text, nothing changes.
  eng::Object* o = gc.LosePopup ? gc.LosePopup->FindDeep("AmountCaption") : nullptr;
  if (auto* text = o ? o->GetComponent<eng::Text>() : nullptr) text->SetText(caption);
}

}  // namespace

void EventController::OnLeavePlayer(const std::string& text) {
  auto left = Model<BackgroundUserId>(Constants::LEAVE_PLAYER, text);
  // Another player's leaving is ignored here; the rest concerns this device's own player.
  if (!left || left->UserId != Preferences::GetUserId()) return;
  RoomSession* room = RoomSession::Current();
  // Once the room has been left there is nothing more to leave or show, so a repeated event ends
  // here.
  if (!room || !room->InRoom()) return;
  GameController* gc = Controller.get();
  if (gc->SearchingPlayer && gc->SearchingPlayer->ActiveInHierarchy()) {
    // Still searching: nothing to show, back to the menu once the room has been left.
    auto toMenu = [] { ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, true); };
    // Either way the menu loads from the callback of the leave, not at once. The fallback ignores
    // the result, so a failed leave still leads to the menu.
    if (RoomServiceManager* rsm = RoomServiceManager::Instance) {
      rsm->OnLeaveRoom(toMenu);
    } else {
      room->LeaveRoom([toMenu](bool) { toMenu(); });
    }
    return;
  }
  LeaveCurrentRoom();
  if (gc->LosePopup) gc->LosePopup->SetActive(true);
  // Just the amount is filled in: the stake reported with the leave event, shown as what was lost.
  WinnerModel lost;
  lost.Amount = left->BetAmount;
  SetLoseCaption(*gc, eng::Loc().Get("play_gold_lost"));
  gc->SetLoseData(lost);
}

void EventController::OnNewGameWin(const std::string& text) {
  auto list = List<WinnerModel>(Constants::NEW_GAME_WIN, text);
  if (!list) return;
  // Not tested for null, because Handle has already done so before calling.
  GameController* gc = Controller.get();
  // Two passes: this one stops the timer and hides the dice of each seat named in the results,
  // whatever the order of the list; the second looks for this player's own entry.
  for (const WinnerModel& entry : *list) {
    PlayerController* seat = gc->GetPlayer(entry.UserId);
    if (!seat) continue;
    if (gc->Session) gc->Session->IsGameStart = true;
    if (seat->PlayerTimerImage)
      if (auto* timer = seat->PlayerTimerImage->object().GetComponent<ActionTimeController>())
        timer->IsActiveTimer = false;
    if (seat->DiceObject) seat->DiceObject->SetActive(false);
    if (gc->TurnAnimation) gc->TurnAnimation->SetActive(false);
    if (entry.IsLeftRoom) gc->PlayerLeftImagesOpen(seat);
  }
  const std::string me = Preferences::GetUserId();
  for (const WinnerModel& entry : *list) {
    if (entry.UserId != me) continue;
    // Three endings: a win, a loss without a prize, and a lower place with one. An amount made up
    // of zeros alone, such as "0" or "00", counts as no prize, while "050" has a 5 in it and is
    // shown as gold won.
    if (entry.IsWinner) {
      gc->SetWinningData(entry);
    } else if (entry.Amount.find_first_not_of('0') == std::string::npos) {
      // No prize: what this player lost is its stake, not the "0" it was paid.
      WinnerModel lost = entry;
      // Changed in a copy, since the entries are read through a const reference.
      lost.Amount = std::to_string(Constants::UserBetAmount);
      SetLoseCaption(*gc, eng::Loc().Get("play_gold_lost"));
      gc->SetLoseData(lost);
    } else {
      SetLoseCaption(*gc, eng::Loc().Get("play_gold_won"));
      gc->SetLoseData(entry);
    }
    // The room is left only if the server marks this player as gone; otherwise the client stays in
    // it behind the popup. The search then ends, as the player's own entry has been found.
    if (entry.IsLeftRoom) LeaveCurrentRoom();
    return;
  }
}

void EventController::ResetPlayer() {
  GameController* gc = Controller.get();
  if (!ENG_ASSERT(gc, "the play scene hands its dispatcher the controller")) return;
  // Child 1 is a pin's movable marker, so a pin with fewer than two children has none to remove.
  for (const auto& pin : gc->GameBoardPins)
    if (pin && pin->ChildCount() > 1) pin->Child(1)->Destroy();
  eng::log::Debug("timer deactivate");
  for (const auto& seat : gc->gamePlayers) {
    if (!seat || !seat->PlayerTimerImage) continue;
    // Empties the ring as well as stopping its timer; stopping alone would leave the last fill on
    // screen.
    seat->PlayerTimerImage->fillAmount = 0;
    if (auto* timer = seat->PlayerTimerImage->object().GetComponent<ActionTimeController>()) timer->SetEnabled(false);
  }
  // Uses the position of the seat that was on turn, so it has to run before the controller takes
  // over the new turn.
  gc->HideDice(gc->PlayerOnTurnPosition);
}
