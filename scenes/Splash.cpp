#include "scenes/Splash.h"

#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/UiKit.h"
#include "services/InternetChecker.h"

Splash* Splash::Instance = nullptr;

namespace {

void LoadIfRegistered(eng::Engine& e, const std::string& scene) {
  if (!e.scenes().Has(scene)) {
    eng::log::Warn("splash: the scene {} is not registered", scene);
    return;
  }
  e.scenes().LoadSceneAsync(scene);
}

}  // namespace

Splash::~Splash() {
  if (Instance == this) Instance = nullptr;
}

void Splash::Awake() {
  Instance = this;
}

void Splash::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void Splash::OnEnable() {
  if (!InternetChecker::CheckInternet()) ShowMessagePopup(eng::Loc().Get("no_internet"));
  // A desktop build has no push-notification service, so no token arrives here; the stored
  // one (if any) is what the login sends.
  eng::log::Debug("splash: no push-notification service on this platform; no token to wait for");
}

void Splash::Start() {
  ui::OnClickWithSound(ButtonRetry, [this] { Retry(); });
  ui::OnClickWithSound(ButtonPlayOffline, [this] { PlayOffline(); });
  ui::OnClickWithSound(ResponsePopupOk, [this] {
    if (ResponsePopup) ResponsePopup->SetActive(false);
  });
}

void Splash::OnTokenReceived(const std::string&, const std::string& token) {
  Preferences::SetDeviceToken(token);
}

void Splash::ShowMessagePopup(const std::string& message) {
  if (LoaderPanel) LoaderPanel->SetActive(false);
  if (ResponsePopup) ResponsePopup->SetActive(true);
  if (TextMessage) TextMessage->SetText(message);
}

void Splash::LoadScene() {
  LoadIfRegistered(engine(), Constants::Scene_LoginScene);
}

bool Splash::IsUnreachableShown() const {
  return UnreachablePanel && UnreachablePanel->ActiveSelf();
}

void Splash::ShowUnreachable(bool on) {
  if (UnreachablePanel) UnreachablePanel->SetActive(on);
  if (LoaderPanel) LoaderPanel->SetActive(!on);
  if (on && ResponsePopup) ResponsePopup->SetActive(false);  // the panel says more, and offers a way on
}

void Splash::Update() {
  const float dt = engine().time().unscaledDeltaTime;
  if (LoaderImage && LoaderImage->ActiveInHierarchy())
    LoaderImage->transform.localEulerAngles.z += LoaderDegreesPerSecond * engine().time().deltaTime;

  const AppStatusMonitor* monitor = AppStatusMonitor::Instance;
  const ApplicationDialogManager* dialogs = ApplicationDialogManager::Instance;
  const bool dialogShown = dialogs && dialogs->IsAnyDialogShown();
  // The loader says the checks run; under a dialog or a message it would only peek out.
  const bool popupShown = ResponsePopup && ResponsePopup->ActiveSelf();
  if (LoaderPanel) LoaderPanel->SetActive(!dialogShown && !popupShown && !IsUnreachableShown());
  // Something is on its way: a dialog to answer, or the login scene after the version check.
  const bool goingOn = dialogShown || (monitor && monitor->IsLoginLoadPending());
  if (goingOn) {
    waited_ = 0;
    // A late answer got through: the start-up goes on as it decides.
    if (IsUnreachableShown()) ShowUnreachable(false);
    return;
  }
  // Several notices share one dialog, whose OK goes on only after a single notice: once the
  // last of several is closed nothing else would move the start-up on. They were read: go on.
  if (monitor && !dialogShown && monitor->IsNotificationEnable && monitor->PopupCount > 1 &&
      !monitor->IsMaintenanceEnable && monitor->QueriesInFlight() == 0 && !noticesRead_) {
    noticesRead_ = true;
    LoadScene();
    return;
  }
  if (IsUnreachableShown()) return;
  waited_ += dt;
  if (waited_ < ReachTimeLimitSeconds) return;
  eng::log::Warn("splash: no answer from the servers within {} s", int(ReachTimeLimitSeconds));
  ShowUnreachable(true);
}

void Splash::Retry() {
  ShowUnreachable(false);
  waited_ = 0;
  AppStatusMonitor* monitor = AppStatusMonitor::Instance;
  if (!monitor) {
    eng::log::Warn("splash: no start-up monitor to retry with");
    return;
  }
  // Queries still on their way are not sent again: their answers would count twice (two
  // notices keep the notice's OK from going on).
  if (monitor->QueriesInFlight() > 0) return;
  monitor->MaintanaceMessage();
  monitor->WebApiForNotificationCall();
}

void Splash::PlayOffline() {
  // As the login's guest entry: the menu, seeing a guest, opens the offline set-up.
  if (AppStatusMonitor* monitor = AppStatusMonitor::Instance) monitor->EndStartUp();
  eng::Prefs().SetString("LoginType", "Guest");
  ShowUnreachable(false);
  LoadIfRegistered(engine(), Constants::Scene_MenuScene);
}
