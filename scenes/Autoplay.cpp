/*
 * Drives one online match from sign-in to final gold with no person at the screen. Update runs the
 * handler of the current stage each frame, while room events and backend answers move the stage on
 * between frames: sign in, look for a room still held, then either rejoin it or go through the
 * menu and the stake popup, play, and refresh the gold. Stages share asked_ (a request is out) and
 * waitUntil_ (the next time to act), so a stage that uses asked_ relies on it being reset on
 * entry. A run ends in Done, either through Finish with one JSON line or through Fail with a
 * reason.
 */
#include "scenes/Autoplay.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "board/DiceController.h"
#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/ApiAnswerModels.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomModels.h"
#include "common/UserProfile.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/net/RoomClient.h"
#include "engine/net/RoomClientListener.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "moves/PinMovement.h"
#include "online/ILoginScript.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "rules/MatchState.h"
#include "scenes/Menu.h"
#include "scenes/StakePopup.h"
#include "services/RestClient.h"

// Set in Start and not in Create, so it is still null between the two.
Autoplay* Autoplay::Instance = nullptr;

namespace {

RoomServiceManager* Rsm() { return RoomServiceManager::Instance; }
// False when there is no room service at all, so callers need no separate null check before using
// the client.
bool Ready() { return Rsm() && Rsm()->Client().IsConnectedAndReady(); }

// Quick is tested only for one-on-one, because Parse refuses Quick for four players; anything that
// is neither four-player nor Quick falls to the Classic popup.
StakePopup::Kind PopupKind(const Autoplay::Match& m) {
  if (m.gameType == Constants::GAMETYPE_4_PLAYER) return StakePopup::Kind::FourPlayers;
  return m.mode == Constants::GameMode_Quick ? StakePopup::Kind::OneOnOneQuick : StakePopup::Kind::OneOnOneClassic;
}

}  // namespace

// Hears the room events (the results among them), the end of the connection and the backend's
// answers, beside the scene's own listeners; and stands in for the login scene, which shows the
// backend's refusal of a sign-in.
class Autoplay::Listener : public eng::net::RoomClientListener, public ILoginScript {
 public:
  explicit Listener(Autoplay& a) : a_(a) {}
  void OnEvent(uint8_t code, const nlohmann::json& content, int) override { a_.OnEvent(code, content); }
  void OnWebRpcResponse(const eng::net::WebRpcResponse& r) override {
    // Only raises a flag, which Update reads. If the same answer names a room, OnPresentRoom can
    // move the stage on first, and the menu is then not opened.
    if (r.name == Constants::GET_ROOM_NAME) roomAnswered = true;
  }
  void OnWebRpcFailed(const std::string& name, int code, const std::string& message) override {
    // Failures of other calls are ignored here; only a failed profile creation ends the run.
    if (name == Constants::CREATE_USER_PROFILE) a_.Fail("sign-in failed: " + std::to_string(code) + " " + message);
  }
  void ShowMessagePopup(const std::string& message) override { a_.Fail("sign-in refused: " + message); }

  bool roomAnswered = false;

 private:
  Autoplay& a_;
};

// Splits at the first two colons and takes the rest as the stake. For one_on_one:Classic:100 the
// colons are at 10 and 18, so the mode is the 7 characters from 11 and the stake text is "100". A
// further colon lands in the stake text and is refused there as not a number. `why` may be null.
std::optional<Autoplay::Match> Autoplay::Match::Parse(const std::string& text, std::string* why) {
  auto fail = [why](const std::string& w) -> std::optional<Match> {
    if (why) *why = w;
    return std::nullopt;
  };
  const auto a = text.find(':');
  const auto b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return fail("the match is TYPE:MODE:STAKE, like one_on_one:Classic:100");
  Match m;
  m.gameType = text.substr(0, a);
  m.mode = text.substr(a + 1, b - a - 1);
  const std::string stake = text.substr(b + 1);
  if (m.gameType != Constants::GAMETYPE_1_ON_1 && m.gameType != Constants::GAMETYPE_4_PLAYER)
    return fail("the match type is one_on_one or four_player");
  const bool quick = m.mode == Constants::GameMode_Quick;
  if (m.mode != Constants::GameMode_Classic && !(quick && m.gameType == Constants::GAMETYPE_1_ON_1))
    return fail("the variant is Classic (or Quick for one_on_one)");
  // from_chars skips no leading spaces and stops at the first character that is not a digit, so
  // the end check is what refuses "100x". Empty text and a number too large for the field come
  // back as an error code.
  const auto [end, ec] = std::from_chars(stake.data(), stake.data() + stake.size(), m.stake);
  if (ec != std::errc() || end != stake.data() + stake.size() || m.stake <= 0) return fail("the stake is a whole number above 0");
  return m;
}

Autoplay& Autoplay::Create(eng::Engine& engine, Settings settings) {
  eng::Object& o = engine.CreateObject("Autoplay");
  // The run loads the menu and game scenes itself, so its object has to outlive scene changes.
  engine.DontDestroyOnLoad(o);
  auto& a = o.AddComponent<Autoplay>();
  // The settings arrive after AddComponent, so nothing that runs during AddComponent may read
  // them.
  a.settings_ = std::move(settings);
  return a;
}

void Autoplay::Start() {
  Instance = this;
  listener_ = std::make_unique<Listener>(*this);
  if (!Rsm() || !RPCController::Instance) return Fail("no room service in this run");
  // The listener is in place before the connection is started, so no event or refusal of the
  // sign-in can come before someone hears it.
  Rsm()->Client().AddListener(listener_.get());
  RPCController::Instance->LoginScript = listener_.get();
  Rsm()->ConnectToRoomService();
}

void Autoplay::OnDestroy() {
  // The client and RPCController hold plain pointers to the listener, which this object owns, so
  // both must let go of it here. LoginScript is cleared only if it still points at this listener,
  // since a login scene may have put itself there.
  if (Rsm() && listener_) Rsm()->Client().RemoveListener(listener_.get());
  if (RPCController::Instance && RPCController::Instance->LoginScript == listener_.get())
    RPCController::Instance->LoginScript = nullptr;
  if (Instance == this) Instance = nullptr;
}

void Autoplay::Fail(const std::string& reason) {
  // The first outcome stands: once Done, later failures are dropped, so OnFailure is called at
  // most once and not after OnResult.
  if (stage_ == Stage::Done) return;
  stage_ = Stage::Done;
  succeeded_ = false;
  eng::log::Warn("autoplay: {}", reason);
  if (OnFailure) OnFailure(reason);
}

void Autoplay::Update() {
  switch (stage_) {
    case Stage::SigningIn:
      // The connection may take many frames to become ready; asked_ then keeps the sign-in from
      // being sent again on each frame until the answer comes.
      if (!asked_ && Ready()) SignIn();
      return;
    case Stage::FindingRoom:
      if (listener_->roomAnswered && stage_ == Stage::FindingRoom) OpenMenu();
      return;
    case Stage::InMenu:
      PressEntry();
      return;
    case Stage::ChoosingStake:
      PickStake();
      return;
    case Stage::Playing:
      PlayTurn();
      return;
    case Stage::Refreshing:
      RefreshGold();
      return;
    case Stage::Done:
      return;
  }
}

// ---------------------------------------------------------------- signing in

void Autoplay::SignIn() {
  // Guest and account sign-ins differ in the request but end in the same `done` step, which stores
  // the profile and asks for a room still held.
  asked_ = true;
  RPCController& rpc = *RPCController::Instance;
  auto done = [this](const ModelSocialProfile::UserProfile& p) {
    // An answer that comes after the run has failed must not bring it back to life.
    if (stage_ != Stage::SigningIn) return;
    Preferences::SetUserProfile(p);
    eng::log::Info("autoplay: signed in as {}", p.userId);
    // A seat still held in a running match comes first: the backend names its room.
    stage_ = Stage::FindingRoom;
    asked_ = false;
    if (RPCController* r = RPCController::Instance) {
      // The hook is set before the request goes out, so that the answer finds it.
      r->GameControllerRejoin = [this](const RPCController::PresentRoomName& present) { OnPresentRoom(present.RoomName); };
      r->PresentRoomNameRequest({{"UserId", p.userId}});
    }
  };
  if (settings_.guest) {
    // A guest is whoever the connection's own token names; its first registration opens the
    // account with the server's starting gold, as the menu's guest entry does.
    RestClient* rest = RestClient::Instance;
    if (!rest) return Fail("no HTTP API client in this run");
    Constants::User_Type = Constants::GuestLogin;
    // `done` is captured by copy because the answer can arrive after SignIn has returned.
    auto answer = [this, done](const std::string& body) {
      const auto reply = ModelSocialProfile::ModelSuccesFailure::FromJsonText(body);
      // success is text, not a flag, and the list must hold an entry because the first one is read
      // below.
      if (!reply || reply->success != "true" || reply->data.empty())
        return Fail("guest registration refused: " + (reply ? reply->message : body));
      Constants::Offline = false;
      done(reply->data.front());
    };
    rest->RegisterOrUpdateUser(ModelSocialProfile::UserProfile{}, answer,
                               [this](const std::string& body) { Fail("guest registration failed: " + body); });
  } else {
    rpc.Login(RPCController::LoginRequest("Login", eng::DeviceUniqueIdentifier(), "Linux", "", "", settings_.email,
                                          settings_.password, ""),
              done);
  }
  // Sent: the password is not kept any longer than the request needed it.
  std::fill(settings_.password.begin(), settings_.password.end(), '\0');
  // Clearing comes after the overwrite: the fill covers the string's current length, which would
  // be zero once cleared.
  settings_.password.clear();
}

// Takes the place of the menu and the stake popup: the match settings those would lead to are
// written straight from the run's own settings before the game scene loads.
void Autoplay::OnPresentRoom(const std::string& room) {
  if (stage_ != Stage::FindingRoom) return;
  eng::log::Info("autoplay: rejoining the match in room {}", room);
  if (RPCController::Instance) RPCController::Instance->GameControllerRejoin = nullptr;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  Constants::GameType = settings_.match.gameType;
  Constants::GameMode = settings_.match.mode;
  Constants::UserBetAmount = settings_.match.stake;
  Rsm()->RoomName = room;
  Rsm()->Client().RejoinRoom(room);
  stage_ = Stage::Playing;
  // Baseline for matchWrites: with 7 writes here and 10 at the finish, the match is reported as 3.
  matchWritesFrom_ = eng::Prefs().WriteCount();
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_GamePlayScene, false);
}

void Autoplay::OpenMenu() {
  // The menu comes next, and a room named from now on is no longer this run's to rejoin.
  if (RPCController::Instance) RPCController::Instance->GameControllerRejoin = nullptr;
  stage_ = Stage::InMenu;
  asked_ = false;
  engine().scenes().LoadScene(Constants::Scene_MenuScene);
}

// ---------------------------------------------------------------- the menu

void Autoplay::PressEntry() {
  Menu* menu = Menu::Instance;
  // The scene may still be loading; the stage stays the same and the next frame looks again.
  if (!menu || !menu->object().ActiveInHierarchy()) return;
  const Match& m = settings_.match;
  asked_ = false;
  // The stage moves on before the click, so the entry is pressed once and whatever the click sets
  // off already finds the run choosing a stake.
  stage_ = Stage::ChoosingStake;
  if (m.gameType == Constants::GAMETYPE_4_PLAYER) menu->Button4PlayersClick();
  else if (m.mode == Constants::GameMode_Quick) menu->ButtonOneGotyClick();
  else menu->Button1on1Click();
}

void Autoplay::PickStake() {
  StakePopup* popup = StakePopup::Of(PopupKind(settings_.match));
  // A refusal is looked for before the popup, because without a popup the next check would simply
  // go on waiting.
  if (Menu* menu = Menu::Instance; menu && menu->ResponsePopup && menu->ResponsePopup->ActiveInHierarchy()) {
    const std::string msg = menu->TextMessage ? menu->TextMessage->text() : "";
    return Fail("the menu refused the match: " + msg);
  }
  // An empty list means the entries are not there yet, not that the stake is missing; that verdict
  // needs a filled list.
  if (!popup || !popup->BetAmountScroller || popup->EntryCount() == 0) return;
  eng::ScrollList& list = *popup->BetAmountScroller;
  for (size_t i = 0; i < list.ItemCount(); ++i) {
    eng::Object* entry = list.Item(i);
    eng::Object* amount = entry ? entry->FindDeep("BetAmount") : nullptr;
    auto* text = amount ? amount->GetComponent<eng::Text>() : nullptr;
    // The label must equal the stake's plain digits: 100 matches "100" but neither "1000" nor "100
    // gold".
    if (!text || text->text() != std::to_string(settings_.match.stake)) continue;
    auto* button = entry->GetComponent<eng::Button>();
    // The `interactable` field being off ends the run, whereas IsInteractable() being false below
    // only means trying again next frame.
    if (!button || !button->interactable) return Fail("the stake " + text->text() + " is more than the account's gold");
    // A fresh entry takes taps from its first shown frame on, as it does for a person.
    if (!button->IsInteractable()) return;
    stage_ = Stage::Playing;
    // Counted before the click, so that preference writes caused by the click belong to the match.
    matchWritesFrom_ = eng::Prefs().WriteCount();
    button->OnClick();
    return;
  }
  Fail("the server offers no stake " + std::to_string(settings_.match.stake) + " for this match");
}

// ---------------------------------------------------------------- the match

int Autoplay::ChoosePin(const OnlineMatchMirror& match, int dice) {
  // ChooseMove judges the mirrored board, so its answer fits only if the mirror awaits a move of
  // this same number. -1 matches no offered pin, which makes PlayTurn take the first one.
  if (!match.AwaitingMove() || match.Dice() != dice) {
    eng::log::Info("autoplay: the match awaits no move of a {}: the first offered pin moves", dice);
    return -1;
  }
  return rules::ChooseMove(*match.State(), dice);
}

// Called every frame but acts at most once per pause: it taps the dice if they wait for this
// player, else one of the offered pins. If neither is possible it disarms the pause, so the next
// chance starts a full one.
void Autoplay::PlayTurn() {
  GameController* gc = GameController::instance;
  MatchSession* session = gc ? gc->Session.get() : nullptr;
  PinMovement* pm = session ? session->Movement.get() : nullptr;
  // A pin still walking (a captured pin goes home cell by cell) has not reached the place the
  // server gives it: a choice made from that board would name the wrong cell.
  const bool walking = pm && pm->Busy();
  if (!session || !pm || !session->IsGameStart || !session->LocalUserOnTurn() || session->PinMove || walking) {
    tapArmed_ = false;
    return;
  }
  const double now = engine().time().time;
  DiceController* dice = session->Dice();
  PinContainerHandller* cont = gc->Container(session->TurnContainer());
  const std::string me = Preferences::GetUserId();
  // Besides being idle and visible, the dice must belong to this user, so that another seat's dice
  // are not tapped.
  const bool diceWaiting = dice && session->ValidToRoll && !dice->rollDice && !dice->Rolling() &&
                           dice->object().ActiveInHierarchy() && dice->PlayerOnTurn && dice->PlayerOnTurn->UserId == me;
  // Holds positions in the container's Pins, the same numbering ChoosePin's answer is compared
  // with. It stays empty while the dice wait, since the roll comes first.
  std::vector<int> offered;
  if (cont && !diceWaiting)
    for (size_t k = 0; k < cont->Pins.size(); ++k)
      if (auto* h = cont->Pins[k] ? cont->Pins[k]->GetComponent<PinHandeller>() : nullptr; h && h->IsPinValidToClick)
        offered.push_back(int(k));
  if (!diceWaiting && offered.empty()) {
    tapArmed_ = false;
    return;
  }
  // A short pause before each tap, as a person would take.
  if (!tapArmed_) {
    // With a tapDelay of 0.5 and a chance first seen at 10.0, the tap falls on the first frame at
    // or after 10.5.
    tapArmed_ = true;
    waitUntil_ = now + settings_.tapDelay;
  }
  if (now < waitUntil_) return;
  tapArmed_ = false;
  if (diceWaiting) {
    dice->OnDiceTapped();
    return;
  }
  PinContainerHandller* all[4] = {gc->Container(0), gc->Container(1), gc->Container(2), gc->Container(3)};
  int pin = ChoosePin(session->Mirror(), dice ? dice->DiceNumber : 0);
  const int chosen = pin;
  // `offered` cannot be empty here, as the dice case has returned and the empty case was sent back
  // above. The pins the scene offers have the last word over the computed choice.
  if (std::find(offered.begin(), offered.end(), pin) == offered.end()) pin = offered.front();
  {
    std::string board;
    for (PinContainerHandller* c : all)
      if (c) {
        // One group per container: its index, then the path index of each pin, so an odd choice
        // can be replayed from the log.
        board += " " + std::to_string(c->ContanerIndex) + ":";
        for (auto& p : c->Pins)
          if (auto* ph = p ? p->GetComponent<PinHandeller>() : nullptr) board += std::to_string(ph->CurrentBoardIndex) + ",";
      }
    eng::log::Info("autoplay: dice {} offered {} chosen {} moves {} board{}", dice ? dice->DiceNumber : 0, offered.size(), chosen, pin, board);
  }
  // The tap on that pin, as the pin's own tap check does it.
  eng::Object* o = cont->Pins[size_t(pin)].get();
  // Not null: a pin entered `offered` only if it had this component.
  auto* h = o->GetComponent<PinHandeller>();
  // Cleared before the move starts, so this pin is not offered again on the next frame.
  h->IsPinValidToClick = false;
  gc->SingleMovablePin = o;
  // SetSelectedPin takes no argument, so the pin has to be named first.
  pm->SelectedPin = o;
  pm->SetSelectedPin();
}

void Autoplay::OnEvent(uint8_t code, const nlohmann::json& content) {
  // Once results are in, a repeated result or a late leave message changes nothing.
  if (stage_ == Stage::Done || stage_ == Stage::Refreshing) return;
  const std::optional<BackgroundUserId> leaver =
      code != Constants::LEAVE_PLAYER ? std::nullopt
      : content.is_string()           ? ParseModel<BackgroundUserId>(content.get<std::string>())
      : content.is_object()           ? std::optional(FromJson<BackgroundUserId>(content))
                                      : std::nullopt;
  // Another player's leaving is no failure; it passes on to the code check below and ends there.
  if (leaver && leaver->UserId == Preferences::GetUserId())
    // The server took the seat (its missed-turn limit): no results will come to this player.
    return Fail("the server removed this player from the match");
  if (code != Constants::NEW_GAME_WIN) return;
  // Kept as received, in the server's key order.
  nlohmann::ordered_json entries = content.is_string()
                                       ? nlohmann::ordered_json::parse(content.get<std::string>(), nullptr, false)
                                       : nlohmann::ordered_json(content);
  // Text that does not parse gives a discarded value instead of an exception, and that is not an
  // array either, so bad JSON is refused here too.
  if (!entries.is_array()) return Fail("the results are not a list: " + content.dump());
  results_ = std::move(entries);
  stage_ = Stage::Refreshing;
  // waitUntil_ still holds a time on the match's scaled clock; with asked_ false, RefreshGold does
  // not compare it with unscaled time before setting its own.
  asked_ = false;
}

void Autoplay::RefreshGold() {
  // The menu's own refresh may take the answer's callback when it is open: ask again until an
  // answer comes here (the stored profile is refreshed by either).
  const double now = engine().time().unscaledTime;
  if (asked_ && now < waitUntil_) return;
  // While the connection is down asked_ stays as it is and no time is set, so the request goes out
  // on the first frame it is ready again.
  if (!Ready() || !RPCController::Instance) return;
  asked_ = true;
  // Asks again every 2 seconds until an answer moves the stage on.
  waitUntil_ = now + 2.0;
  RPCController::Instance->UpdateUserDataOnLobbyLoad(
      RPCController::GetUserDataRequest(Preferences::GetUserId(), eng::DeviceUniqueIdentifier()),
      [this](const ModelSocialProfile::UpdatePlayerProfile& update) {
        // Several requests may be out at once; the first answer finishes the run and the others
        // stop here.
        if (stage_ != Stage::Refreshing) return;
        int64_t gold = 0;
        const std::string& t = update.CurrentGold;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), gold);
        // Empty text is refused as well: from_chars reports an error when it finds no digits.
        if (ec != std::errc() || end != t.data() + t.size()) return Fail("the profile's gold is not a number: " + t);
        Preferences::SetUpdateUserProfile(update);
        Finish(gold);
      });
}

void Autoplay::Finish(int64_t gold) {
  stage_ = Stage::Done;
  succeeded_ = true;
  // Keeps keys in the order they are added, so the line reads result, gold, prefs.
  nlohmann::ordered_json line;
  line["result"] = results_;
  line["gold"] = gold;
  // How often the run wrote the preference file, and from where: a match should cost a few
  // writes at most, none of them on the main thread.
  const eng::PrefStore& prefs = eng::Prefs();
  line["prefs"] = {{"writes", prefs.WriteCount()},
                   {"matchWrites", prefs.WriteCount() - matchWritesFrom_},
                   {"fsyncs", prefs.FsyncCount()},
                   {"mainThreadFsyncs", prefs.MainThreadFsyncCount()}};
  // dump() without an indent gives a single line, so a reader can take the outcome as one line of
  // output.
  if (OnResult) OnResult(line.dump());
}
