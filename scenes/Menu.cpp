/*
 * Runs the main menu, from the choice of a game to the load of the play scene. An online entry
 * checks the gold, records the choice in Constants and connects; once connected,
 * SuccessfullyConnectedToMaster reads that choice back, opens the matching stake popup and polls
 * its bet data. The choice therefore has to be complete before connecting. Room callbacks then
 * create, fill or leave a room, and failures end in ShowMessagePopup, which also takes down the
 * busy overlay. Start attaches the menu to the room service; OnDisable and OnDestroy release it if
 * it is still the one attached.
 */
#include "scenes/Menu.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "board/ExitGameHandeller.h"
#include "common/ApiAnswerModels.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/RoomSession.h"
#include "common/UserProfile.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/Sequence.h"
#include "engine/net/NetworkReachability.h"
#include "engine/net/RoomClient.h"
#include "engine/net/RoomClientListener.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "online/RPCController.h"
#include "online/RoomProperties.h"
#include "online/RoomServiceManager.h"
#include "protocol/RoomProtocol.h"
#include "scenes/LanguageHandler.h"
#include "scenes/StakePopup.h"
#include "scenes/UiKit.h"
#include "services/ApplicationManager.h"
#include "services/InternetChecker.h"
#include "services/RestClient.h"

// Set in OnEnable and cleared in OnDisable and OnDestroy, so callers must expect null while no
// menu is enabled.
Menu* Menu::Instance = nullptr;
// One-shot: Start clears it as it reads it, so one request opens the offline popup once and the
// next menu starts normally.
bool Menu::ShowPlayOfflineOnStart = false;

namespace {

// These names are the keys of the repeating calls: InvokeRepeating and CancelInvoke must be given
// the same one, or a poll goes on after its popup has been replaced.
constexpr const char* kProfileRefresh = "RequestPlayerProfileData";
constexpr const char* kBet1On1 = "GetBetDataFor1On1";
constexpr const char* kBetGoty = "GetBetDataForGoty";
constexpr const char* kBet4Player = "GetBetDataFor4player";

bool IsGuest() { return eng::Prefs().GetString("LoginType") == "Guest"; }

RoomServiceManager* Rsm() { return RoomServiceManager::Instance; }

// A missing service counts as not connected, so code that has passed this test may use Rsm()
// without a null check of its own.
bool ConnectedAndReady() { return Rsm() && Rsm()->Client().IsConnectedAndReady(); }

bool InRoom() { return Rsm() && Rsm()->Client().InRoom(); }

}  // namespace

// The room service tells the menu itself of a failed random join and a failed room creation.
class Menu::ClientListener : public eng::net::RoomClientListener {
 public:
  explicit ClientListener(Menu& menu) : menu_(menu) {}
  void OnRandomJoinFailed(int code, const std::string& message) override { menu_.OnRandomJoinFailed(code, message); }
  void OnCreateRoomFailed(int code, const std::string& message) override { menu_.OnCreateRoomFailed(code, message); }

 private:
  // Not owned. The menu owns this listener through clientListener_, so the reference lives as long
  // as it is needed.
  Menu& menu_;
};

Menu::Menu() = default;

// The client was given a raw pointer, so the listener is taken off before clientListener_ frees
// it. It is null when Start returned early, as it does for a guest, and the service itself may
// already be gone.
Menu::~Menu() {
  if (clientListener_ && Rsm()) Rsm()->Client().RemoveListener(clientListener_.get());
}

// ---------------------------------------------------------------- lifecycle

void Menu::Awake() {
  // Wired for every user: a guest must be able to dismiss a message too.
  ui::OnClickWithSound(ResponsePopupOk, [this] { LeaveRoomMenu(); });
  if (ButtonPlayOffline) {
    ButtonPlayOffline->onClick.RemoveAllListeners();
    ButtonPlayOffline->onClick.AddListener([this] { ButtonPlayOfflineClick(); });
  }
  ui::OnClickWithSound(ButtonRules, [this] { RulesPopupOpen(); });
  // The online entries play their click sound themselves, at the step the flow plays it.
  auto bind = [](const eng::Ref<eng::Button>& b, std::function<void()> action) {
    // A button the scene does not have is skipped. Earlier listeners go first, so one press runs
    // the action once.
    if (!b) return;
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener(std::move(action));
  };
  bind(Button1on1, [this] { Button1on1Click(); });
  bind(ButtonOneGoty, [this] { ButtonOneGotyClick(); });
  bind(Button4Players, [this] { Button4PlayersClick(); });
  bind(ButtonPrivateTable, [this] { OnPrivateTableBtnClicked(); });
  bind(ButtonInfo, [this] { OnInfoButtonClicked(); });
  // A guest's name is a text of the language, and the initial beside it is cut from the name:
  // a switch relabels the name by itself but not the initial. The handler outlives the menu,
  // so the menu takes the listener off again when it goes.
  languageListener_ = LanguageHandler::Listen([self = eng::Ref<Menu>(this)] {
    // Empty once the menu is gone, so a language switch at that moment does nothing.
    if (Menu* menu = self.get()) menu->ShowProfile();
  });
}

// The info button opens the info panel, or closes it when it is open; shown, it comes in front
// of whatever else the portrait canvas holds.
void Menu::OnInfoButtonClicked() {
  eng::Object* panel = InfoPanel.get();
  if (!panel) return;
  panel->SetActive(!panel->ActiveSelf());
  if (panel->ActiveSelf()) panel->SetAsLastSibling();
}

void Menu::OnEnable() {
  Instance = this;
  // A guest has no account to refresh. The zero delay sends the first request at once, and the
  // rest follow at ProfileRefreshSeconds.
  if (!IsGuest()) InvokeRepeating(kProfileRefresh, [this] { RequestPlayerProfileData(); }, 0.0f, ProfileRefreshSeconds);
  AnyModeSelected = false;
  // Drops whatever was still attached to the service. This has to come before Start, which
  // attaches this menu; the other way round it would undo that.
  if (Rsm()) Rsm()->Detach();
  if (ButtonShare) {
    ButtonShare->onClick.RemoveAllListeners();
    ButtonShare->onClick.AddListener([this] { ShareApp(); });
  }
  ShowProfile();
}

void Menu::OnDisable() {
  CancelInvoke(kProfileRefresh);
  if (ButtonShare) ButtonShare->onClick.RemoveAllListeners();
  // Detaches only while the callbacks are still this menu's: another object may have attached
  // itself since, and must keep its place.
  if (Rsm() && Rsm()->ServiceCallbacks == this) Rsm()->Detach();
  if (Instance == this) Instance = nullptr;
}

// Repeats the release done in OnDisable. Both steps test that this menu is still the holder, so
// running them twice changes nothing.
void Menu::OnDestroy() {
  LanguageHandler::Forget(languageListener_);
  if (Rsm() && Rsm()->ServiceCallbacks == this) Rsm()->Detach();
  if (Instance == this) Instance = nullptr;
}

void Menu::Start() {
  // Comes before the early return below, so a guest sees a waiting notice too.
  ShowPendingNotice();
  // The engine reads one pointer only, so there is no multi-touch to switch off.
  const bool openOffline = IsGuest() || ShowPlayOfflineOnStart;
  // Cleared for a guest as well, though a guest opens the offline popup without it.
  ShowPlayOfflineOnStart = false;
  if (openOffline) {
    Constants::GamePlay = Constants::GamePlay_Local;
    if (ImagePopupVariationPlayOffline) ImagePopupVariationPlayOffline->SetActive(true);
    GameMode(Constants::GameMode_Classic);
    if (IsGuest()) return;  // a guest plays on this device only
  }
  AnyModeSelected = false;
  RoomServiceManager* rsm = Rsm();
  // Without the wrapper the online wiring ends here; the buttons bound in Awake, offline play
  // among them, keep working.
  if (!rsm) {
    eng::log::Warn("menu: no room service wrapper; the online entries cannot connect");
    return;
  }
  rsm->Attach(this);
  // A second channel beside Attach: the service passes its callbacks to the menu, while the client
  // reports the two failures the listener forwards.
  clientListener_ = std::make_unique<ClientListener>(*this);
  rsm->Client().AddListener(clientListener_.get());
  wired_ = true;
  if (GoOnlineButton) {
    GoOnlineButton->onClick.RemoveAllListeners();
    GoOnlineButton->onClick.AddListener([this] { GuestLogin(); });
  }
  // Both cash buttons share this handler, which asks for the agent's number. With no RPC
  // controller a press just clicks.
  auto agent = [] {
    ui::PlayClick();
    if (RPCController::Instance) RPCController::Instance->RPC_GetAgentNumber();
  };
  for (const auto* b : {&ButtonCashDeposit, &ButtonCashDraw})
    if (*b) {
      (*b)->onClick.RemoveAllListeners();
      (*b)->onClick.AddListener(agent);
    }
}

// Decides when the page's motion rests. A popup the scene lacks counts as closed; a new one that
// should stop the motion has to be added to this list.
bool Menu::PageCovered() const {
  for (const auto* o : {&ImagePopupVariation1On1, &ImagePopupVariationOneGoty, &ImagePopupVariation4Players,
                        &ImagePopupVariationPlayOffline, &GoOnlinePopup, &ResponsePopup, &LoaderPanel})
    if (*o && (*o)->ActiveSelf()) return true;
  return false;
}

void Menu::Update() {
  // 500 degrees a second whatever the frame rate: at 60 frames a second that is about 8.3 degrees
  // a frame.
  if (LoaderImage && LoaderImage->ActiveInHierarchy())
    LoaderImage->transform.localEulerAngles.z += 500.0f * engine().time().deltaTime;
  // Acts on a change alone, so the motions are not switched again each frame while a popup stays
  // open.
  if (const bool covered = PageCovered(); covered != pageCovered_) {
    pageCovered_ = covered;
    for (const auto& m : PageMotion)
      if (m) m->SetEnabled(!covered);
  }
  // Every request the overlay stands for ends it on its outcome; this catches the one whose
  // outcome never arrives, so the overlay can never stay up for ever.
  if (!LoaderPanel || !LoaderPanel->ActiveSelf()) {
    // Overlay down: the count starts again from zero for the next request.
    busyFor_ = 0;
    return;
  }
  // Unscaled, so a paused or slowed game clock cannot stretch the limit.
  busyFor_ += engine().time().unscaledDeltaTime;
  if (busyFor_ < BusyLimitSeconds) return;
  eng::log::Warn("menu: no outcome after {} s; the busy overlay is taken down", BusyLimitSeconds);
  // Hides the overlay too, so the next Update resets the count and the warning is logged once.
  ShowMessagePopup(eng::Loc().Get("menu_request_failed"));
}

// ---------------------------------------------------------------- small helpers

void Menu::GameMode(const std::string& Mode) { Constants::GameMode = Mode; }

void Menu::ShowLoader() {
  if (LoaderPanel) LoaderPanel->SetActive(true);
}

// Takes down the searching indicator along with the overlay, so a caller need not know which of
// ShowLoader and ShowSearching was used.
void Menu::HideLoader() {
  if (SearchingIndicator) SearchingIndicator->SetActive(false);
  if (LoaderPanel) LoaderPanel->SetActive(false);
}

void Menu::ShowSearching() {
  ShowLoader();
  if (SearchingIndicator) SearchingIndicator->SetActive(true);
}

// The common end of a failed or refused request. The overlay goes first, even when there is no
// popup to show, so callers need no HideLoader before it.
void Menu::ShowMessagePopup(const std::string& message) {
  HideLoader();
  if (TextMessage) TextMessage->SetText(message);
  if (ResponsePopup) {
    ResponsePopup->SetActive(true);
    // Over whatever popup asked for it.
    ResponsePopup->SetAsLastSibling();
  }
}

void Menu::ShowPendingNotice() {
  RoomServiceManager* rsm = Rsm();
  if (!rsm || rsm->MenuNotice.empty()) return;
  // Emptied as it is read, so the notice is not shown again on the next visit. What it holds is a
  // localization key, not the text itself.
  const std::string key = std::exchange(rsm->MenuNotice, std::string());
  eng::log::Info("menu: notice '{}' shown", key);
  ShowMessagePopup(eng::Loc().Get(key));
}

// Runs on the message popup's OK whatever the message was, so it tests for a room and a lobby
// before leaving them. The popup closes at once, without waiting for the room's answer.
void Menu::LeaveRoomMenu() {
  if (RoomSession* room = RoomSession::Current(); room && room->InRoom())
    room->LeaveRoom([](bool ok) {
      if (!ok) eng::log::Warn("leaving the room from the menu failed");
    });
  if (Rsm() && Rsm()->Client().InLobby()) Rsm()->Client().LeaveLobby();
  if (ResponsePopup) ResponsePopup->SetActive(false);
}

void Menu::RulesPopupOpen() {
  // The panel is picked for the current GameMode before the template is copied below; each opening
  // makes a new copy.
  ExitGameHandeller::ChooseRulesPanel(Constants::GameMode);
  if (!Rules_Popup || !Canvas) {
    eng::log::Warn("menu: no rules popup template or no canvas");
    return;
  }
  engine().Instantiate(*Rules_Popup, *Canvas).SetActive(true);
}

void Menu::ButtonPlayOfflineClick() {
  ui::PlayClick();
  Constants::GamePlay = Constants::GamePlay_Local;
  if (ImagePopupVariationPlayOffline) {
    ImagePopupVariationPlayOffline->SetActive(true);
    ImagePopupVariationPlayOffline->SetAsLastSibling();
  }
}

void Menu::LoadMenuScene() {
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, false);
}

void Menu::ShareApp() {
  ui::PlayClick();
  eng::ShareRequest share;
  share.text = "I challenge you to beat me in Ludo Quorvel!\n" + playStoreLink;
  eng::Share(share);
}

// Read from the stored profile on each call, so a refresh that has just been saved counts in the
// next gold check.
int64_t Menu::Gold() { return Preferences::GetProfile().currentGold; }

// Two texts with the number between them: for a minimum of 100, the "pls_buy_gold" text, then 100,
// then the "gold_required" text.
std::string Menu::RefusalText() const {
  return eng::Loc().Get("pls_buy_gold") + " " + std::to_string(Constants::MinimumBetAmount) + " " +
         eng::Loc().Get("gold_required");
}

void Menu::ShowGold() {
  if (!TextGold) return;
  TextGold->SetText(IsGuest() ? "" : std::to_string(Gold()));
}

void Menu::ShowProfile() {
  ShowGold();
  const ModelSocialProfile::UserProfile profile = Preferences::GetProfile();
  // A profile with no account behind it carries the model's placeholder name: the player is a
  // guest, named in the current language.
  const bool account = !profile.userId.empty() && !profile.userName.empty();
  const std::string name = IsGuest() || !account ? eng::Loc().Get("menu_guest") : profile.userName;
  if (TextUserName) TextUserName->SetText(name);
  if (TextUserInitial) {
    // The first character, whole (a UTF-8 sequence is one to four bytes).
    size_t n = 1;
    // Unsigned, because a plain char may be negative and would then fail the comparisons below. A
    // lead byte of 0xC3 passes the last test and takes two bytes. An empty name falls back to one
    // byte, and the min below keeps a cut-off sequence within the string.
    const auto lead = static_cast<unsigned char>(name.empty() ? ' ' : name[0]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    TextUserInitial->SetText(name.substr(0, std::min(n, name.size())));
  }
  // The picture comes over the initial once the cache has it; an unchanged address is not asked
  // for again at every refresh.
  if (ImageUserPicture && !profile.photo.empty() && profile.photo != pictureShown_) {
    pictureShown_ = profile.photo;
    ImageUserPicture->object().SetActive(true);
    ApplicationManager::GetImageFromURL(profile.photo, ImageUserPicture.get());
  }
}

void Menu::LoadGamePlay(bool inBackground) {
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_GamePlayScene, inBackground);
}

// ---------------------------------------------------------------- online entries

void Menu::ContinueOrConnect() {
  // When already connected no connection callback will come, so the next step is called directly.
  // Otherwise ConnectedToMaster makes that call once the connection stands.
  if (ConnectedAndReady()) SuccessfullyConnectedToMaster();
  else if (Rsm()) Rsm()->ConnectToRoomService();
  else ShowMessagePopup(eng::Loc().Get("no_internet"));
}

// The checks every online entry makes before it looks for a match: some gold, the mode chosen,
// then enough gold for the smallest stake. False once a refusal is shown.
bool Menu::ChooseOnlineMode(const std::string& mode) {
  // No gold at all is refused before anything is recorded. With a minimum of 100, a player holding
  // 40 gets past this test, has the mode and AnyModeSelected set, and is refused by the second;
  // both then stay set.
  if (Gold() <= 0) {
    ShowMessagePopup(RefusalText());
    return false;
  }
  GameMode(mode);
  AnyModeSelected = true;
  if (Gold() < Constants::MinimumBetAmount) {
    ShowMessagePopup(RefusalText());
    return false;
  }
  return true;
}

void Menu::Button1on1Click() {
  ui::PlayClick();
  // Up before the checks here, so each early exit has to take it down: the offline and in-room
  // branches do so themselves, and a refusal does it through ShowMessagePopup.
  ShowLoader();
  if (Constants::Offline) {
    HideLoader();
    if (GoOnlinePopup) GoOnlinePopup->SetActive(true);
    return;
  }
  if (!ChooseOnlineMode(Constants::GameMode_Classic)) return;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  Constants::GameType = Constants::GAMETYPE_1_ON_1;
  if (InRoom()) {
    // Already in a room: its callbacks take over, and the overlay is not left up for nothing.
    HideLoader();
    return;
  }
  ContinueOrConnect();
}

void Menu::ButtonOneGotyClick() {
  ui::PlayClick();
  if (Constants::Offline) {
    if (GoOnlinePopup) GoOnlinePopup->SetActive(true);
    return;
  }
  // Quick mode with the 1-on-1 type is the pair that SuccessfullyConnectedToMaster maps to this
  // entry's popup; the classic entry differs from it by the mode alone.
  if (!ChooseOnlineMode(Constants::GameMode_Quick)) return;
  Constants::UserBetAmount = Constants::MinimumBetAmount;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  // Raised after the checks, so a refused press never shows it.
  ShowLoader();
  Constants::GameType = Constants::GAMETYPE_1_ON_1;
  ContinueOrConnect();
}

void Menu::Button4PlayersClick() {
  ui::PlayClick();
  if (Constants::Offline) {
    if (GoOnlinePopup) GoOnlinePopup->SetActive(true);
    return;
  }
  if (!ChooseOnlineMode(Constants::GameMode_Classic)) return;
  Constants::UserBetAmount = Constants::MinimumBetAmount;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  ShowLoader();
  // Has to be set before ContinueOrConnect, which may go straight on to choosing a popup by this
  // type.
  Constants::GameType = Constants::GAMETYPE_4_PLAYER;
  ContinueOrConnect();
}

void Menu::OnPrivateTableBtnClicked() {
  // This entry does not use ChooseOnlineMode: no mode is picked here, and joining by code later
  // takes the mode from the room's own properties.
  AnyModeSelected = true;
  if (Gold() < Constants::MinimumBetAmount) {
    ShowMessagePopup(eng::Loc().Format("menu_minimum_gold", {std::to_string(Constants::MinimumBetAmount)}));
    return;
  }
  Constants::UserBetAmount = Constants::MinimumBetAmount;
  Constants::GamePlay = Constants::GamePlay_MultiPlayer;
  ShowLoader();
  Constants::GameType = Constants::GAMETYPE_PRIVATE_TABLE;
  ContinueOrConnect();
}

void Menu::SuccessfullyConnectedToMaster() {
  // Brings the popup to the front and starts its poll. The member pointer says which fetch to
  // repeat, and the name lets CancelBetDataInvokes stop it.
  auto open = [this](const eng::Ref<eng::Object>& popup, const char* name, void (Menu::*refresh)()) {
    if (popup) {
      popup->SetActive(true);
      popup->SetAsLastSibling();
    }
    // Stops any earlier popup's poll first, so one kind of bet data is fetched at a time. The zero
    // delay below fetches the first set at once.
    CancelBetDataInvokes();
    InvokeRepeating(name, [this, refresh] { (this->*refresh)(); }, 0.0f, BetDataRefreshSeconds);
  };
  if (Constants::GameType == Constants::GAMETYPE_1_ON_1) {
    if (Constants::GameMode == Constants::GameMode_Classic) open(ImagePopupVariation1On1, kBet1On1, &Menu::GetBetDataFor1On1);
    else if (Constants::GameMode == Constants::GameMode_Quick) open(ImagePopupVariationOneGoty, kBetGoty, &Menu::GetBetDataForGoty);
    else HideLoader();  // no stake popup for this variant: nothing is on its way
  } else if (Constants::GameType == Constants::GAMETYPE_4_PLAYER) {
    open(ImagePopupVariation4Players, kBet4Player, &Menu::GetBetDataFor4player);
    GameMode(Constants::GameMode_Classic);
  } else if (Constants::GameType == Constants::GAMETYPE_PRIVATE_TABLE) {
    // The private-table popup takes over from here; without one the user is not left waiting.
    if (PrivateTableReady) PrivateTableReady();
    else HideLoader();
  }
}

// The three fetches look their popup up on each tick, so a tick that finds none is skipped.
void Menu::GetBetDataFor1On1() {
  if (StakePopup* p = StakePopup::Of(StakePopup::Kind::OneOnOneClassic)) p->GetBetData();
}
void Menu::GetBetDataForGoty() {
  if (StakePopup* p = StakePopup::Of(StakePopup::Kind::OneOnOneQuick)) p->GetBetData();
}
void Menu::GetBetDataFor4player() {
  if (StakePopup* p = StakePopup::Of(StakePopup::Kind::FourPlayers)) p->GetBetData();
}

void Menu::CancelBetDataInvokes() {
  CancelInvoke(kBet1On1);
  CancelInvoke(kBetGoty);
  CancelInvoke(kBet4Player);
}

// ---------------------------------------------------------------- the profile refresh

void Menu::RequestPlayerProfileData() {
  // Without the controller this round is skipped; the repeating call tries again at the next
  // interval.
  RPCController* rpc = RPCController::Instance;
  if (!rpc) return;
  rpc->UpdateUserDataOnLobbyLoad(
      RPCController::GetUserDataRequest(Preferences::GetUserId(), eng::DeviceUniqueIdentifier()),
      [this, self = eng::Ref<eng::Object>(&object())](const ModelSocialProfile::UpdatePlayerProfile& update) {
        // The session has ended on the server's side: the message is saved first, then the login
        // scene is loaded. The code below still runs in this case.
        if (!update.IsLoggedIn) {
          eng::Prefs().SetString(RPCController::LogoutMessageKey, LogoutMessageText);
          ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_LoginScene, true);
        }
        // Stored before the test of `self`, because the profile is worth keeping even if the menu
        // has gone; the labels alone need a living menu.
        Preferences::SetUpdateUserProfile(update);
        if (self) ShowProfile();
      });
}

// ---------------------------------------------------------------- going online

void Menu::GuestLogin() {
  ui::PlayClick();
  ShowLoader();
  if (GoOnlinePopup) GoOnlinePopup->SetActive(false);
  if (!InternetChecker::CheckInternet()) return ShowMessagePopup(eng::Loc().Get("no_internet"));
  // Added on the first press and reused afterwards, so repeated presses do not pile up components.
  if (!checker_) checker_ = &object().AddComponent<InternetChecker>();
  auto self = eng::Ref<eng::Object>(&object());
  // Two waits follow each other: the speed check, then the registration. The menu may be gone
  // after either, so each callback tests `self` before it goes on.
  checker_->CheckConnectionSpeed(
      [this, self](const std::string&) {
        if (!self) return;
        if (AppStatusMonitor::Instance) AppStatusMonitor::Instance->GetLatLong();
        Constants::User_Type = Constants::GuestLogin;
        const ModelSocialProfile::UserProfile profile;
        RestClient* rest = RestClient::Instance;
        if (!rest) return ShowMessagePopup(eng::Loc().Get("menu_no_internet_connection"));
        // Serves as both the success and the failure handler. A body that parses shows its own
        // message; one that does not is shown as it came.
        auto answer = [this, self](const std::string& body) {
          if (!self) return;
          const auto reply = ModelSocialProfile::ModelSuccesFailure::FromJsonText(body);
          if (reply && reply->success == "true") {
            // Cleared before the reload, so the online entries of the new menu stop opening the
            // go-online popup.
            Constants::Offline = false;
            LoadMenuScene();
            return;
          }
          ShowMessagePopup(reply ? reply->message : body);
        };
        rest->RegisterOrUpdateUser(profile, answer, answer);
      },
      [this, self](const std::string&) {
        if (self) ShowMessagePopup(eng::Loc().Get("slow_internet"));
      });
}

// ---------------------------------------------------------------- room service

void Menu::ConnectedToMaster() {
  // A connection can also come from the reconnect loop. A popup opens only if the player has
  // chosen an entry since the flag was last cleared.
  if (AnyModeSelected) SuccessfullyConnectedToMaster();
}

// Sixteen digits: year, day, month, hour, minute and second in two digits each, then four for
// tenths of a millisecond. The hour runs from 01 to 12, so 14 gives 02 and 0 gives 12. For the
// tail, 123456 microseconds into the second gives 1234.
std::string Menu::RoomTimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char head[32];
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  std::snprintf(head, sizeof head, "%02d%02d%02d%02d%02d%02d", local.tm_year % 100, local.tm_mday,
                local.tm_mon + 1, hour12, local.tm_min, local.tm_sec);
  const auto tenthsOfMs =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000 / 100;
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04d", int(tenthsOfMs));
  return std::string(head) + tail;
}

void Menu::OnRandomJoinFailed(int code, const std::string& message) {
  eng::log::Info("menu: no room to join ({} {}): making one", code, message);
  // A dropped connection is repaired first and no room is made now. Past this line the service is
  // known to exist.
  if (!ConnectedAndReady()) return StartReconnect();
  // Mode, underscore, time stamp and user id: two players creating a room at the same instant
  // still get different names.
  const std::string name = Constants::GameMode + "_" + RoomTimeStamp() + Preferences::GetUserId();
  // The stake selected in the popup wins; with no popup of that kind the amount in Constants
  // stands in.
  auto stakeOf = [](StakePopup::Kind k) {
    StakePopup* p = StakePopup::Of(k);
    return std::to_string(p ? p->BetAmount : Constants::UserBetAmount);
  };
  if (Constants::GameType == Constants::GAMETYPE_1_ON_1) {
    std::string stake;
    if (Constants::GameMode == Constants::GameMode_Classic) stake = stakeOf(StakePopup::Kind::OneOnOneClassic);
    else if (Constants::GameMode == Constants::GameMode_Quick) stake = stakeOf(StakePopup::Kind::OneOnOneQuick);
    else return LoadGamePlay(true);
    // The 2 is the number of seats; the four-player branch passes 4.
    Rsm()->JoinOrCreateRoom(Constants::GAMETYPE_1_ON_1, name, 2, Constants::GameMode, stake);
  } else if (Constants::GameType == Constants::GAMETYPE_4_PLAYER) {
    Rsm()->JoinOrCreateRoom(Constants::GAMETYPE_4_PLAYER, name, 4, Constants::GameMode,
                            stakeOf(StakePopup::Kind::FourPlayers));
  }
  // Also reached by game types that create no room here, so the play scene loads for them as well.
  LoadGamePlay(true);
}

// One loop at a time: a second failure during a running one leaves it to finish, rather than
// doubling the connection attempts.
void Menu::StartReconnect() {
  if (reconnect_.valid() && !reconnect_.done()) return;
  reconnect_ = StartSequence(ReconnectSequence());
}

// Tries once a second until connected, then ends. It does not repeat the failed join: what follows
// is up to ConnectedToMaster.
eng::Sequence Menu::ReconnectSequence() {
  while (!ConnectedAndReady()) {
    if (Rsm()) Rsm()->ConnectToRoomService();
    co_await eng::Seconds(1.0);
  }
}

void Menu::CreatedRoom() {
  // Creating a public room loads nothing here, as JoinedRoom does that. A private table goes on
  // once its code has been made.
  if (Constants::GameType == Constants::GAMETYPE_PRIVATE_TABLE && PrivateTableRoomCodeCreated) LoadGamePlay(false);
}

void Menu::JoinedRoom() {
  eng::log::Info("JoinedRoom");
  LoadGamePlay(true);
}

void Menu::JoinRoomFailed(const std::vector<std::string>& codeAndMsg) {
  // Past this test the service exists, which the private-table call at the end relies on.
  if (!ConnectedAndReady()) return StartReconnect();
  if (Constants::GameType != Constants::GAMETYPE_PRIVATE_TABLE) {
    // A public join that failed while connected (a room limit, say): said, so the busy overlay
    // does not wait for an outcome that has already come.
    ShowMessagePopup(codeAndMsg.size() > 1 && !codeAndMsg[1].empty() ? codeAndMsg[1]
                                                                     : eng::Loc().Get("menu_request_failed"));
    return;
  }
  // The first entry is the code and the second the message. Either may be missing, and an empty
  // code matches nothing below.
  const std::string code = codeAndMsg.empty() ? "" : codeAndMsg[0];
  // Looks for the number anywhere in the text, so it is found with other words around it too.
  if (code.find(std::to_string(protocol::CodeNumber(protocol::ErrorCode::RoomFull))) != std::string::npos) {
    ShowMessagePopup(codeAndMsg.size() > 1 ? codeAndMsg[1] : "");
    // The second's delay leaves the message readable before the scene is replaced.
    Invoke("LoadMenuScene", [this] { LoadMenuScene(); }, 1.0f);
    return;
  }
  // For any other failure the table is opened under the same code, with four seats and the stake
  // already chosen.
  Rsm()->JoinOrCreateRoom(Constants::GAMETYPE_PRIVATE_TABLE, PrivateTableRoomCode, 4, Constants::GameMode,
                          PrivateTableBetAmount);
}

void Menu::OnCreateRoomFailed(int, const std::string&) { ShowMessagePopup(eng::Loc().Get("menu_code_not_match")); }

void Menu::OnReceivedRoomListUpdate() {
  if (Recieved || !Rsm()) return;
  // Closed while a list is being handled, so a further update cannot start a second join. The
  // refusals below open it again for another try.
  Recieved = true;
  const auto& rooms = Rsm()->Client().RoomList();
  for (const auto& room : rooms) {
    if (room.name != PrivateTableRoomCode) continue;
    // The properties travel as JSON text inside the room's own property table. A missing or
    // non-string entry gives no value and is treated like an unreadable stake.
    const auto props = room.properties.contains("RoomProperties") && room.properties["RoomProperties"].is_string()
                           ? ModelJson::RoomPropertiesFromJsonText(room.properties["RoomProperties"].get<std::string>())
                           : std::nullopt;
    int64_t stake = 0;
    bool whole = false;
    if (props) {
      try {
        // stoll stops at the first character that is not part of a number: "500x" gives 500 with 3
        // of 4 characters used, so it is not whole. Empty text and a number too large throw, and
        // are caught below.
        size_t used = 0;
        stake = std::stoll(props->BetAmount, &used);
        whole = used == props->BetAmount.size();
      } catch (const std::exception&) {
        whole = false;
      }
    }
    if (!whole) {
      eng::log::Warn("private table '{}' carries no readable stake", room.name);
      continue;
    }
    // Holding exactly the stake is enough: 500 gold joins a table of 500.
    if (Gold() >= stake) {
      PrivateTableBetAmount = props->BetAmount;
      // The table's own mode replaces whatever was chosen in this menu, so all who join play the
      // same variant.
      Constants::GameMode = props->GameMode;
      Constants::UserBetAmount = int(stake);
      // When the hook is set it takes over the join; otherwise the room is joined by its code
      // straight away.
      if (PrivateTableJoin) PrivateTableJoin();
      else Rsm()->JoinRoomPrivateTable(PrivateTableRoomCode);
      return;
    }
    Recieved = false;
    ShowMessagePopup(eng::Loc().Get("menu_please_buy_gold"));
  }
  if (!rooms.empty()) {
    Recieved = false;
    ShowMessagePopup(eng::Loc().Get("menu_invalid_code"));
  }
}

void Menu::PlayerConnected(const eng::net::RoomParticipant&) {
  eng::log::Info("menu: a player joined the room");
  HideLoader();
  RoomServiceManager* rsm = Rsm();
  if (!rsm) return;
  const int players = rsm->Client().PlayerCount();
  // The count must match the type exactly: 2 for 1-on-1, 4 for four players. A private table is
  // never full by this test, so for it the call ends once the overlay is down.
  const bool full = (Constants::GameType == Constants::GAMETYPE_1_ON_1 && players == 2) ||
                    (Constants::GameType == Constants::GAMETYPE_4_PLAYER && players == 4);
  if (full) {
    RestClient* rest = RestClient::Instance;
    if (!rest) return ShowMessagePopup(eng::Loc().Get("menu_no_internet_connection"));
    auto self = eng::Ref<eng::Object>(&object());
    // The stake is paid before play begins: OnStakeTaken loads the scene, and a failure stays in
    // the menu with its message.
    rest->SendUserBetData([this, self](const std::string& body) { if (self) OnStakeTaken(body); },
                          [this, self](const std::string& failure) { if (self) ShowMessagePopup(failure); },
                          Constants::GameType, rsm->Client().RoomName());
    return;
  }
  if (Constants::GameType == Constants::GAMETYPE_1_ON_1 || Constants::GameType == Constants::GAMETYPE_4_PLAYER) {
    ShowMessagePopup(eng::Loc().Get("menu_searching_please_wait"));
    // The popup's button leaves the room, so while waiting for players it reads "back" instead of
    // OK.
    if (ResponsePopupOk)
      if (eng::Object* label = ResponsePopupOk->object().Find("Text"))
        if (auto* t = label->GetComponent<eng::Text>()) t->SetText(eng::Loc().Get("button_back"));
  }
}

void Menu::OnStakeTaken(const std::string& body) {
  const auto answer = ModelJson::GetUserTotalGold::FromJsonText(body);
  // Three outcomes: a body that does not parse is shown raw, a refusal or an answer without data
  // shows its message, and the rest carries the new totals.
  if (!answer) return ShowMessagePopup(body);
  if (answer->success != "true" || !answer->data) return ShowMessagePopup(answer->message);
  const auto& d = *answer->data;
  // The totals are kept as the text the server sent, with no conversion to numbers.
  eng::Prefs().SetString(Constants::CURRENT_GOLD, d.TotalGold);
  eng::Prefs().SetString(Constants::LEVEL, d.Level);
  eng::Prefs().SetString(Constants::TOTAL_EARNINGS, d.TotalEarning);
  eng::Prefs().SetString(Constants::LEAGUE, d.League);
  eng::Prefs().SetString(Constants::GAMES_WON, d.GamesWon);
  eng::Prefs().SetString(Constants::GAME_PLAYED, d.GamePlayed);
  eng::Prefs().SetString(Constants::WIN_RATE, d.WinRate);
  eng::Prefs().SetString(Constants::PLAYER_2WIN, d.Player2Win);
  eng::Prefs().SetString(Constants::PLAYER_4WIN, d.Player4Win);
  if (TextGold) TextGold->SetText(d.TotalGold);
  // Closed once the stake is taken and before the scene loads, so the players who paid are the
  // ones who play.
  if (Rsm()) Rsm()->Client().CloseRoom();
  LoadGamePlay(false);
}

// Pressing the popup's button then runs LeaveRoomMenu, which takes this player out of the room
// too.
void Menu::PlayerDisconnected(const eng::net::RoomParticipant&) { ShowMessagePopup(eng::Loc().Get("menu_other_player_left")); }

void Menu::ConnectionFailed(const std::string&) { ShowMessagePopup(eng::Loc().Get("menu_no_internet_connection")); }
