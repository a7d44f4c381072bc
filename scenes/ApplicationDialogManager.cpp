/*
 * Builds the dialogs and the busy overlay in code on one canvas, installs the manager as the
 * current dialog manager, and forwards each request to the dialog concerned. Create makes the
 * objects; Awake sets Instance, and from then on callers reach the manager through it or through
 * the interface. The overlay has its own state, a timer and a flag, which ShowLoader resets and
 * Update reads to decide when the overlay comes down.
 */
#include "scenes/ApplicationDialogManager.h"

#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "scenes/MaintanaceMessage.h"
#include "scenes/NotoificationForSplash.h"
#include "scenes/Palette.h"
#include "scenes/UiKit.h"
#include "scenes/UpdateApp.h"

ApplicationDialogManager* ApplicationDialogManager::Instance = nullptr;

namespace {

using eng::Color;
using eng::Object;

constexpr const char* kObjectName = "ApplicationDialogManager";
using scenes::palette::kShade;
using scenes::palette::kGold;
using scenes::palette::kGreen;
constexpr float kLoaderDegreesPerSecond = 500.0f;

// A full-screen shade that takes the pointer, so nothing under it can be pressed.
Object& Shade(Object& parent, const std::string& name) {
  Object& o = ui::Fill(parent, name);
  o.AddComponent<eng::Image>(kShade);
  o.SetActive(false);
  return o;
}

// One dialog: its shade, then a framed panel with a title, a message that wraps and OK. The
// message box has room for a notice with its window dates in either language.
template <class Dialog>
Dialog& BuildDialog(Object& canvas, const std::string& name, Color rim) {
  // The shade is made before the panel so that it lies beneath it, and as a sibling, so hiding the
  // panel does not hide the shade: the dialog gets it separately as `loader`.
  Object& shade = Shade(canvas, name + "Loader");
  Object& root = ui::Box(canvas, name, {360, 640}, {620, 620});
  // The 608 panel over the 620 rim leaves a border of 6 on each side.
  ui::Panel(root, "Rim", {310, 310}, {620, 620}, rim, 30).raycastTarget = true;
  ui::Panel(root, "Panel", {310, 310}, {608, 608}, Color::Rgb(0x1B2631), 26);
  auto& title = ui::Label(root, "Title", {310, 70}, {540, 72}, "", 38, kGold);
  title.SetBold(true);
  title.SetFitWidth(true);
  auto& message = ui::Label(root, "TextMsg", {310, 305}, {540, 360}, "", 28, Color::White());
  message.SetWrap(true);
  auto& ok = ui::TextButton(root, "ok", {310, 545}, {280, 84}, eng::Loc().Get("button_ok"), kGreen, 32);
  if (eng::Text* label = ok.object().GetComponentInChildren<eng::Text>(true)) label->SetFitWidth(true);
  root.SetActive(false);
  auto& dialog = root.AddComponent<Dialog>();
  // Filled in after AddComponent returns, so the dialog's constructor cannot use them.
  dialog.Title = &title;
  dialog.TextMsg = &message;
  dialog.ok = &ok;
  dialog.loader = &shade;
  return dialog;
}

}  // namespace

ApplicationDialogManager& ApplicationDialogManager::Create(eng::Engine& engine) {
  if (Instance) return *Instance;
  Object& object = engine.CreateObject(kObjectName);
  engine.DontDestroyOnLoad(object);
  ui::MakeCanvas(object, CanvasSortOrder);
  auto& manager = object.AddComponent<ApplicationDialogManager>();
  // The fields carry the names of their classes, so the leading :: is needed to name the type
  // here.
  manager.NotoificationForSplash = &BuildDialog<::NotoificationForSplash>(object, "NotoificationForSplash", kGold);
  manager.MaintanaceMessage = &BuildDialog<::MaintanaceMessage>(object, "MaintanaceMessage", Color::Rgb(0xF57C00));
  manager.UpdateApp = &BuildDialog<::UpdateApp>(object, "UpdateApp", Color::Rgb(0x1E88E5));
  // The global overlay last: it covers a dialog whose question is on its way.
  Object& overlay = Shade(object, "Loader");
  auto& spinner = ui::Panel(overlay, "LoaderImage", {360, 640}, {120, 120}, kGold, 60);
  spinner.fillMethod = eng::FillMethod::Radial360;
  // The missing quarter makes the turning visible.
  spinner.fillAmount = 0.75f;
  manager.loader = &overlay;
  manager.loaderImage = &spinner.object();
  return manager;
}

ApplicationDialogManager::~ApplicationDialogManager() {
  Uninstall();
}

void ApplicationDialogManager::Awake() {
  // A second manager does not become Instance, so its own Uninstall later changes nothing.
  if (Instance && Instance != this) {
    eng::log::Warn("a second ApplicationDialogManager was made; the first one stays in charge");
    return;
  }
  Instance = this;
  IApplicationDialogManager::SetCurrent(this);
}

void ApplicationDialogManager::OnDestroy() {
  Uninstall();
}

void ApplicationDialogManager::Uninstall() {
  // Runs from both OnDestroy and the destructor; the second run stops here because Instance is no
  // longer this object.
  if (Instance != this) return;
  Instance = nullptr;
  // Another manager may have been installed since; that one is left in place.
  if (IApplicationDialogManager::Current() == this) IApplicationDialogManager::SetCurrent(nullptr);
}

// --- dialogs -------------------------------------------------------------------------------

void ApplicationDialogManager::ShowNotificationPopup(const std::string& title, const std::string& message) {
  // The request is dropped without a log line when there is no dialog to show it.
  if (NotoificationForSplash) NotoificationForSplash->InitDialogForNotification(title, message);
}

bool ApplicationDialogManager::IsNotificationPopupShown() const {
  return NotoificationForSplash && NotoificationForSplash->IsShown();
}

void ApplicationDialogManager::HideNotificationPopup() {
  if (NotoificationForSplash) NotoificationForSplash->Hide();
}

void ApplicationDialogManager::ShowMaintenanceMessage(const std::string& title, const std::string& message,
                                                      bool isforcefully) {
  if (MaintanaceMessage) MaintanaceMessage->InitDialog(title, message, isforcefully);
}

bool ApplicationDialogManager::IsMaintenanceMessageShown() const {
  return MaintanaceMessage && MaintanaceMessage->IsShown();
}

void ApplicationDialogManager::HideMaintenanceMessage() {
  if (MaintanaceMessage) MaintanaceMessage->Hide();
}

void ApplicationDialogManager::ShowAppUpdatePopup(const std::string& title, const std::string& message) {
  if (UpdateApp) UpdateApp->InitDialogForUpdateApp(title, message);
}

bool ApplicationDialogManager::IsAppUpdatePopupShown() const {
  return UpdateApp && UpdateApp->IsShown();
}

bool ApplicationDialogManager::IsAnyDialogShown() const {
  return IsNotificationPopupShown() || IsMaintenanceMessageShown() || IsAppUpdatePopupShown();
}

// --- busy overlay --------------------------------------------------------------------------

void ApplicationDialogManager::ShowLoader() {
  if (!loader) return;
  loader->SetActive(true);
  loader->SetAsLastSibling();
  // Each call starts the time limit afresh and drops a wait for the start-up queries, so a plain
  // ShowLoader stays up until HideLoader or the limit.
  loaderShownFor_ = 0;
  loaderForQueries_ = false;
}

void ApplicationDialogManager::HideLoader() {
  if (loader) loader->SetActive(false);
  loaderForQueries_ = false;
}

bool ApplicationDialogManager::IsLoaderShown() const {
  return loader && loader->ActiveSelf();
}

void ApplicationDialogManager::ShowLoaderUntilStartUpQueriesEnd() {
  ShowLoader();
  // Set after ShowLoader, which clears it.
  loaderForQueries_ = true;
}

void ApplicationDialogManager::Update() {
  if (!IsLoaderShown()) return;
  // Unscaled time keeps the spinner and the limit running while game time is slowed or paused.
  const float dt = engine().time().unscaledDeltaTime;
  if (loaderImage) loaderImage->transform.localEulerAngles.z += kLoaderDegreesPerSecond * dt;
  const AppStatusMonitor* monitor = AppStatusMonitor::Instance;
  // No monitor counts as no queries, so the overlay comes down on the next Update. The queries
  // must already be in flight when the overlay is shown, or it is hidden at once.
  if (loaderForQueries_ && (!monitor || monitor->QueriesInFlight() == 0)) {
    HideLoader();
    return;
  }
  loaderShownFor_ += dt;
  if (loaderShownFor_ >= LoaderLimitSeconds) {
    eng::log::Warn("the busy overlay was up for {} s with no end in sight; taken down", int(LoaderLimitSeconds));
    HideLoader();
  }
}
