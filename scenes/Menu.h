// The controller of the menu scene ("Menu"): the online entries (one-on-one Classic and Quick,
// four players, private table) with their gold checks and matchmaking through the room
// service, the offline entry, the profile refresh every 5 seconds with the sign-in-elsewhere
// check, going online from an offline start, the share text, the message popup, the busy
// overlay and the rules popup.
//
// While the menu is active it is the room service's listener; loading the play scene hands the
// listener over to the play scene's event dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "online/IRoomServiceCallbacks.h"

namespace eng {
class Button;
class Image;
class Object;
class Text;
}  // namespace eng

class InternetChecker;

class Menu : public eng::Behaviour, public IRoomServiceCallbacks {
 public:
  // The active menu; null while no menu scene is loaded.
  static Menu* Instance;
  // Set before loading the menu to open it on the offline set-up popup, as a guest's menu
  // opens. Used once: the next load of the menu shows the plain menu again.
  static bool ShowPlayOfflineOnStart;

  // The text the menu's profile refresh leaves when the account signed in on another device.
  static inline const std::string LogoutMessageText = "You have logged in from other device";
  static constexpr float ProfileRefreshSeconds = 5.0f;
  static constexpr float BetDataRefreshSeconds = 5.0f;
  // The longest the busy overlay stays up with no outcome at all (an answer that never comes):
  // then it is taken down and the message popup says the request failed.
  static constexpr float BusyLimitSeconds = 20.0f;

  eng::Ref<eng::Object> ImagePopupVariation1On1;
  eng::Ref<eng::Object> ImagePopupVariationOneGoty;
  eng::Ref<eng::Object> ImagePopupVariation4Players;
  eng::Ref<eng::Object> ImagePopupVariationPlayOffline;
  eng::Ref<eng::Object> ResponsePopup;  // the message popup
  eng::Ref<eng::Text> TextMessage;
  eng::Ref<eng::Button> ResponsePopupOk;
  eng::Ref<eng::Object> LoaderPanel;  // busy overlay
  eng::Ref<eng::Object> LoaderImage;  // its spinner, turning while shown
  eng::Ref<eng::Object> GoOnlinePopup;
  eng::Ref<eng::Button> GoOnlineButton;
  eng::Ref<eng::Object> Rules_Popup;  // template
  eng::Ref<eng::Object> Canvas;       // receives the rules popups
  eng::Ref<eng::Button> Button1on1;
  eng::Ref<eng::Button> ButtonOneGoty;
  eng::Ref<eng::Button> Button4Players;
  eng::Ref<eng::Button> ButtonPrivateTable;
  eng::Ref<eng::Button> ButtonPlayOffline;
  eng::Ref<eng::Button> ButtonRules;
  eng::Ref<eng::Button> ButtonCashDeposit;
  eng::Ref<eng::Button> ButtonCashDraw;
  eng::Ref<eng::Button> ButtonShare;
  eng::Ref<eng::Text> TextGold;  // the user's gold in the menu's top bar
  eng::Ref<eng::Text> TextUserName;       // the profile area: the user's name,
  eng::Ref<eng::Image> ImageUserPicture;  // picture (from the picture cache when it has one)
  eng::Ref<eng::Text> TextUserInitial;    // and the name's first letter while there is none
  // Shown on the busy overlay while matchmaking looks for players (with its sound).
  eng::Ref<eng::Object> SearchingIndicator;
  eng::Ref<eng::Button> ButtonInfo;  // opens the info panel (settings and exit)
  eng::Ref<eng::Object> InfoPanel;
  // The page's decorative motion: paused while anything covers the page (a covered page
  // would be redrawn for nothing), started over when it is uncovered.
  std::vector<eng::Ref<eng::Behaviour>> PageMotion;

  bool AnyModeSelected = false;  // an online entry was pressed: a master connection goes on
  bool Recieved = false;         // a room-list answer is being handled (private table by code)
  // Appended to the share text; the store link is a setting.
  std::string playStoreLink = "Application Download Link Here!";

  // The private table chosen in its popup: the code typed or generated, whether this user made
  // it, its stake as text, and how the popup joins it (by default the room of that name).
  static inline std::string PrivateTableRoomCode;
  static inline bool PrivateTableRoomCodeCreated = false;
  static inline std::string PrivateTableBetAmount = "200";
  static inline std::function<void()> PrivateTableJoin;
  // What the private-table popup does once connected; with none the busy overlay is hidden.
  static inline std::function<void()> PrivateTableReady;

  Menu();
  ~Menu() override;

  void Awake() override;  // binds the buttons
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

  // --- buttons ---
  void Button1on1Click();
  void ButtonOneGotyClick();
  void Button4PlayersClick();
  void OnPrivateTableBtnClicked();
  void ButtonPlayOfflineClick();
  void GuestLogin();
  void RulesPopupOpen();
  void LeaveRoomMenu();
  void ShareApp();

  // What `ButtonInfo` does: opens or closes `InfoPanel`.
  void OnInfoButtonClicked();

  // Sets the variant of the coming match.
  void GameMode(const std::string& Mode);
  // Hides the busy overlay and shows `message` in the message popup.
  void ShowMessagePopup(const std::string& message);
  // The busy overlay; hiding it also hides the searching indicator on it.
  void ShowLoader();
  void HideLoader();
  // The busy overlay with the searching indicator: matchmaking has started.
  void ShowSearching();
  // Name, picture and gold of the profile area from the stored profile.
  void ShowProfile();
  // Shows, once, the notice the room service wrapper left for the menu (why a match ended
  // without the player leaving it).
  void ShowPendingNotice();
  void LoadMenuScene();

  // --- timers ---
  void RequestPlayerProfileData();
  void GetBetDataFor1On1();
  void GetBetDataForGoty();
  void GetBetDataFor4player();
  void CancelBetDataInvokes();

  // --- continuing the flow ---
  // Opens the stake popup of the chosen game type once the master connection is made.
  void SuccessfullyConnectedToMaster();
  // "yyddMMhhmmssffff" of the local time (two-digit year, day, month, 12-hour hour, minute,
  // second, four fraction digits): with the mode and the user id it names a new public room.
  static std::string RoomTimeStamp();

  // --- room service ---
  void ConnectedToMaster() override;
  void CreatedRoom() override;
  void JoinedRoom() override;
  void JoinRoomFailed(const std::vector<std::string>& codeAndMsg) override;
  void PlayerConnected(const eng::net::RoomParticipant& player) override;
  void PlayerDisconnected(const eng::net::RoomParticipant& player) override;
  void ConnectionFailed(const std::string& reason) override;
  void OnReceivedRoomListUpdate() override;
  void OnRandomJoinFailed(int code, const std::string& message);
  void OnCreateRoomFailed(int code, const std::string& message);

 private:
  uint64_t languageListener_ = 0;  // on the language handler, taken off when the menu goes
  class ClientListener;

  std::string RefusalText() const;
  static int64_t Gold();
  // Continues at once when connected and ready, else connects (the master connection goes on).
  void ContinueOrConnect();
  bool ChooseOnlineMode(const std::string& mode);
  void StartReconnect();
  eng::Sequence ReconnectSequence();
  void OnStakeTaken(const std::string& body);
  void ShowGold();
  void LoadGamePlay(bool inBackground);
  // Something covers the page: a popup, the message popup or the busy overlay.
  bool PageCovered() const;

  std::unique_ptr<ClientListener> clientListener_;
  eng::Ref<InternetChecker> checker_;
  eng::SequenceHandle reconnect_;
  bool wired_ = false;  // the online wiring of Start (not for a guest)
  float busyFor_ = 0;   // seconds the busy overlay has been up
  bool pageCovered_ = false;
  std::string pictureShown_;  // the picture address last asked of the picture cache
};
