/*
 * Runs the start-up queries and lets their answers choose between a dialog, the version check and
 * the delayed load of the login scene. An up-to-date version schedules that load, while an
 * outdated one stops at an update popup. Separately, it keeps one reconnect action while the
 * network is down, shows a popup and polls by rescheduling itself until the action can run. Both
 * parts use the behaviour's named delayed calls, so a pending one can be found or cancelled by
 * name.
 */
#include "online/AppStatusMonitor.h"

#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "online/IApplicationDialogManager.h"
#include "services/InternetChecker.h"
#include "services/RestClient.h"

using ModelJson::MessageData;
using ModelJson::MessageNotification;
using ModelSocialProfile::VersionUpdate;

AppStatusMonitor* AppStatusMonitor::Instance = nullptr;

namespace {

constexpr const char* kObjectName = "AppStatusMonitor";
// Scheduling, looking up and cancelling a delayed call go by its name, so all of them must use the
// same constant.
constexpr const char* kCheckForInternet = "CheckForInternet";
constexpr const char* kSceneLoad = "SceneLoad";

IApplicationDialogManager* Dialogs() {
  return IApplicationDialogManager::Current();
}

std::string WindowText(const MessageData& d) {
  return d.msg + "\n\n from " + d.startDate + "\n\n to " + d.stopDate;
}

// The match is exact and case-sensitive. Any other string, the empty one included, falls under the
// Android rule in the version check.
bool IsIPhone(const std::string& platform) {
  return platform == "iPhone" || platform == "IPhonePlayer" || platform == "iOS";
}

// Walks depth first and tests the children, not `root` itself. It only gathers, so the caller can
// destroy the objects after the walk without changing a child list that is still being read.
void CollectTagged(eng::Object& root, const std::string& tag, std::vector<eng::Object*>& out) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    eng::Object* child = root.Child(i);
    if (child->tag == tag) out.push_back(child);
    CollectTagged(*child, tag, out);
  }
}

}  // namespace

// Later calls return the first monitor and do not use `engine`.
AppStatusMonitor& AppStatusMonitor::Create(eng::Engine& engine) {
  if (Instance) return *Instance;
  eng::Object& object = engine.CreateObject(kObjectName);
  // Queries in flight, the delayed login load and the network watch must outlive a change of
  // scene.
  engine.DontDestroyOnLoad(object);
  return object.AddComponent<AppStatusMonitor>();
}

AppStatusMonitor::AppStatusMonitor() = default;

AppStatusMonitor::~AppStatusMonitor() {
  // The check keeps a surplus monitor from clearing the pointer to the one in charge.
  if (Instance == this) Instance = nullptr;
}

void AppStatusMonitor::Awake() {
  // Set this early: the room service wrapper may hand over a lost connection before Start.
  if (Instance && Instance != this) eng::log::Warn("a second AppStatusMonitor was made; the first one stays in charge");
  else Instance = this;
}

void AppStatusMonitor::Start() {
  // Both queries run at the same time; whichever answers decides how the start-up goes on.
  MaintanaceMessage();
  WebApiForNotificationCall();
  // The position stored with a profile is fixed (GetLatLong), so the device's location
  // service is not needed for it; a desktop has none to start.
  eng::log::Debug("AppStatusMonitor: no location service to start on {}", eng::PlatformName());
}

void AppStatusMonitor::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

RestClient* AppStatusMonitor::Client() {
  // A client set on the field wins over the shared one. The result can be null, so a caller must
  // test it as Query does.
  if (RestClient* set = RClient.get()) return set;
  if (!RestClient::Instance) eng::log::Warn("AppStatusMonitor: no HTTP API client; the start-up query is not sent");
  return RestClient::Instance;
}

// --- start-up checks -----------------------------------------------------------------------

void AppStatusMonitor::Query(void (RestClient::*send)(std::function<void(std::string)>,
                                                   std::function<void(std::string)>),
                             void (AppStatusMonitor::*onAnswer)(const std::string&), const char* what) {
  RestClient* client = Client();
  if (!client) return;
  // Counted only once a client is found, so a missing client leaves nothing to wait for. With both
  // start-up queries out the count is 2; a maintenance answer that starts the version check takes
  // it to 1 and back to 2.
  ++inFlight_;
  eng::Ref<AppStatusMonitor> self(this);  // the answer may come after this monitor is gone
  (client->*send)(
      [self, onAnswer, what](std::string body) {
        AppStatusMonitor* m = self.get();
        if (!m) return;
        // Taken off before the start-up test and before the handler: a dropped answer still counts
        // as finished, and a follow-up query sent by the handler adds itself to a correct count.
        --m->inFlight_;
        if (m->startUpOver_) {
          eng::log::Info("{} answer after the start-up was left; ignored", what);
          return;
        }
        (m->*onAnswer)(body);
      },
      [self, what](std::string error) {
        if (AppStatusMonitor* m = self.get()) --m->inFlight_;
        eng::log::Warn("{} query failed: {}", what, error);
      });
}

void AppStatusMonitor::MaintanaceMessage() {
  Query(&RestClient::GetMaintenanceStatus, &AppStatusMonitor::OnMaintenanceAnswer, "maintenance");
}

void AppStatusMonitor::WebApiForNotificationCall() {
  Query(&RestClient::GetMessageNotificationData, &AppStatusMonitor::OnNotificationAnswer, "notice");
}

void AppStatusMonitor::Checkappversion() {
  Query(&RestClient::CheckAppVersion, &AppStatusMonitor::OnVersionAnswer, "version");
}

bool AppStatusMonitor::IsLoginLoadPending() const {
  return IsInvoking(kSceneLoad);
}

void AppStatusMonitor::EndStartUp() {
  // Both steps are needed: the flag turns away answers still on their way, and the cancel stops a
  // load that an earlier answer has already scheduled.
  startUpOver_ = true;
  CancelInvoke(kSceneLoad);
}

void AppStatusMonitor::OnMaintenanceAnswer(const std::string& body) {
  auto answer = MessageNotification::FromJsonText(body);
  if (!answer) {
    eng::log::Warn("maintenance answer is not a JSON object; ignored");
    return;
  }
  // A missing list and an empty one differ. A missing list goes straight to the version check,
  // while an empty one goes on only if the maintenance dialog is up.
  if (!answer->data) Checkappversion();
  else ShowMaintenacePopup(*answer->data);
}

void AppStatusMonitor::ShowMaintenacePopup(const std::vector<MessageData>& data) {
  IApplicationDialogManager* dialogs = Dialogs();
  if (data.empty()) {
    IsMaintenanceEnable = false;
    // The maintenance is over while its dialog is up (a forced one re-queried): go on. With
    // no dialog shown the notice answer drives the start-up.
    if (dialogs && dialogs->IsMaintenanceMessageShown()) {
      dialogs->HideMaintenanceMessage();
      Checkappversion();
    }
    return;
  }
  // Set before the loop, so it holds even when there is no dialog manager to show the entries.
  IsMaintenanceEnable = true;
  for (const MessageData& entry : data) {
    if (dialogs) dialogs->ShowMaintenanceMessage(entry.title, WindowText(entry), entry.isForcefully);
    else eng::log::Warn("maintenance '{}' with no dialog manager to show it", entry.title);
  }
}

void AppStatusMonitor::OnNotificationAnswer(const std::string& body) {
  auto answer = MessageNotification::FromJsonText(body);
  if (!answer) {
    eng::log::Warn("notice answer is not a JSON object; ignored");
    return;
  }
  if (answer->data) ShowMessageNotification(*answer->data);
}

void AppStatusMonitor::ShowMessageNotification(const std::vector<MessageData>& data) {
  IApplicationDialogManager* dialogs = Dialogs();
  if (data.empty()) {
    // An empty list while the notice popup is up ends the wait and loads the login scene at once,
    // without the version check or its delay. With no popup up, the version check decides.
    if (dialogs && dialogs->IsNotificationPopupShown()) {
      dialogs->HideNotificationPopup();
      LoadScene(Constants::Scene_LoginScene);
    } else {
      Checkappversion();
    }
    return;
  }
  IsNotificationEnable = true;
  for (const MessageData& entry : data) {
    // Only the type "Maintenance" gets the start and stop dates under its message; other types
    // show the bare message.
    const std::string text = entry.type == "Maintenance" ? WindowText(entry) : entry.msg;
    if (dialogs) dialogs->ShowNotificationPopup(entry.title, text);
    else eng::log::Warn("notice '{}' with no dialog manager to show it", entry.title);
    // Counts entries, shown or not, and adds up over several answers: lists of 2 and then 1 leave
    // it at 3.
    ++PopupCount;
  }
}

void AppStatusMonitor::OnVersionAnswer(const std::string& body) {
  auto answer = VersionUpdate::FromJsonText(body);
  if (!answer || !answer->data) {
    eng::log::Warn("version answer without its version record; ignored");
    return;
  }
  const ModelSocialProfile::AppVersion& latest = *answer->data;
  // Both links are stored before the versions are compared, so they are renewed even when the app
  // is up to date.
  eng::Prefs().SetString("LinkForAndroidAppUpdate", latest.androidLink);
  eng::Prefs().SetString("LinkFoIosAppUpdate", latest.iosLink);

  const std::string platform = Platform.empty() ? eng::PlatformName() : Platform;
  const std::string ownText = OwnVersion.empty() ? eng::AppVersion() : OwnVersion;
  const auto own = ModelSocialProfile::PlainDecimalVersion(ownText);
  const bool iPhone = IsIPhone(platform);
  // Every platform but the iPhone takes the Android rule: a desktop build has no store of its
  // own, and doing nothing would leave its player on the splash scene for ever.
  const auto server = iPhone ? latest.appVersionIOS : latest.appVersion;
  bool upToDate = true;
  if (!own || !server) {
    // Versions that are not plain numbers cannot be compared; a check that cannot tell must
    // not lock the player out.
    eng::log::Warn("version check: own version '{}' or the server's is not a plain decimal number; "
                   "treated as up to date", ownText);
  } else {
    // The iPhone passes only on an equal version, the other platforms also on a newer one. With
    // 1.4 on the server, an own version of 1.5 is out of date on the iPhone but passes elsewhere;
    // 1.3 fails on both.
    upToDate = iPhone ? *server == *own : *server <= *own;
  }
  if (upToDate) {
    // The name is what IsLoginLoadPending looks up and what EndStartUp cancels during the delay.
    Invoke(kSceneLoad, [this] { SceneLoad(); }, LoginDelaySeconds);
    return;
  }
  eng::log::Info("version check: version {} is out of date on {}", ownText, platform);
  if (IApplicationDialogManager* dialogs = Dialogs())
    dialogs->ShowAppUpdatePopup(eng::Loc().Get("notice"), eng::Loc().Get("app_update"));
  else
    eng::log::Warn("an update is needed, with no dialog manager to say so");
}

bool AppStatusMonitor::GetLatLong() {
  eng::Prefs().SetString("Latitude", FixedLatitude);
  eng::Prefs().SetString("Longitude", FixedLongitude);
  return true;
}

void AppStatusMonitor::SceneLoad() {
  LoadScene(Constants::Scene_LoginScene);
}

void AppStatusMonitor::LoadScene(const std::string& scene) {
  eng::SceneManager& scenes = engine().scenes();
  // An unregistered scene leaves the current one running, with a warning as the only sign.
  if (!scenes.Has(scene)) {
    eng::log::Warn("the scene {} is not registered; staying in {}", scene, eng::ActiveSceneName());
    return;
  }
  scenes.LoadScene(scene);
}

// --- lost connection -----------------------------------------------------------------------

void AppStatusMonitor::OnDisconnectFromRoomService(std::function<void()> action) {
  // Stored before any of the tests below, so the action is kept even where no popup is shown and
  // no polling starts.
  OnConnectedToInternet = std::move(action);
  const std::string& scene = eng::ActiveSceneName();
  if (scene != Constants::Scene_GamePlayScene && scene != Constants::Scene_MenuScene) {
    eng::log::Info("network lost in scene '{}': the reconnect waits", scene);
    return;
  }
  // Local play starts no watch; the action stored above stays kept.
  if (Constants::GamePlay == Constants::GamePlay_Local) return;
  // Shown already: its watch is running and will run the newer action.
  if (popup) return;
  ShowLostConnectionPopup();
  // A check left over from an earlier watch is cancelled first, so that only one chain of polls
  // runs.
  CancelInvoke(kCheckForInternet);
  Invoke(kCheckForInternet, [this] { CheckForInternet(); }, FirstInternetCheckSeconds);
}

void AppStatusMonitor::ShowLostConnectionPopup() {
  eng::Engine& e = engine();
  const auto canvases = eng::Canvas::ActiveCanvases(e);
  // The popup hangs under the first active canvas, or under the scene root when there is none.
  eng::Object& parent = canvases.empty() ? e.SceneRoot() : canvases.front()->object();
  const std::string text = eng::Loc().Get("disconnect");
  if (eng::Object* model = InternetConnectionLosePopup.get()) {
    eng::Object& copy = e.Instantiate(*model, parent);
    // Switched on explicitly, so the template itself may be kept inactive.
    copy.SetActive(true);
    if (eng::Text* label = copy.GetComponentInChildren<eng::Text>(true)) label->SetText(text);
    popup = &copy;
    return;
  }
  // No template: a dimmed strip with the text, so the player still sees why nothing moves.
  eng::Object& made = parent.CreateChild("InternetConnectionLosePopup");
  made.AddComponent<eng::UIRect>().SetStretch();
  made.AddComponent<eng::Image>(eng::Color{0, 0, 0, 0.6f});
  eng::Object& label = made.CreateChild("Text");
  label.AddComponent<eng::UIRect>().SetStretch({40, 40}, {40, 40});
  auto& t = label.AddComponent<eng::Text>(text, 32);
  t.SetAlignment(eng::TextAlign::MiddleCenter);
  t.SetWrap(true);
  t.color = eng::Color::White();
  popup = &made;
}

void AppStatusMonitor::CheckForInternet() {
  const bool reachable = InternetChecker::CheckInternet();
  eng::log::Info("internet reachable: {}", reachable);
  if (!reachable) {
    // Each call is a one-shot that schedules its successor, so polling ends by itself once the
    // network answers. With the set delays the checks come about 0.5, 1.5 and 2.5 seconds after
    // the loss.
    Invoke(kCheckForInternet, [this] { CheckForInternet(); }, InternetCheckIntervalSeconds);
    return;
  }
  // The popup must be gone before the action runs. If the action loses the network again at once,
  // OnDisconnectFromRoomService would otherwise find `popup` set and return without starting a new
  // watch.
  OnConnectedSuccessfully();
  // Cleared before it runs: the reconnect may lose the network again and hand over anew.
  std::function<void()> action = std::move(OnConnectedToInternet);
  // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
  OnConnectedToInternet = nullptr;
  if (action) action();
}

void AppStatusMonitor::OnConnectedSuccessfully() {
  if (eng::Object* shown = popup.get()) shown->Destroy();
  popup.reset();
  std::vector<eng::Object*> tagged;
  // Persistent objects hang under a root of their own, so both trees are searched, and all finds
  // are collected before the first is destroyed.
  CollectTagged(engine().SceneRoot(), InternetTag, tagged);
  CollectTagged(engine().PersistentRoot(), InternetTag, tagged);
  for (eng::Object* o : tagged) o->Destroy();
}
