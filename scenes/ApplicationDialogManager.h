// The application's own dialogs, on one persistent canvas drawn over every scene: the start-up
// notice, the maintenance notice, the update dialog, and the global busy overlay. The start-up
// checks (AppStatusMonitor) drive the first three through IApplicationDialogManager; the
// overlay is for any request of the front end that the player must wait for.
//
// It is not installed as the room service wrapper's RoomServiceHooks: the wrapper reconnects
// again at once after every failed attempt, so while a server is down its overlay would cover
// the scene (and the scene's own message about it) for as long as the server stays down.
//
// The overlay never stays up for ever: whoever shows it hides it on every outcome, and past
// LoaderLimitSeconds it goes by itself with a log line, so a lost answer cannot lock the screen.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "online/IApplicationDialogManager.h"

namespace eng {
class Engine;
class Object;
}  // namespace eng

class MaintanaceMessage;
class NotoificationForSplash;
class UpdateApp;

class ApplicationDialogManager : public eng::Behaviour, public IApplicationDialogManager {
 public:
  static constexpr float LoaderLimitSeconds = 30.0f;
  static constexpr int CanvasSortOrder = 100;  // over every scene's canvas

  static ApplicationDialogManager* Instance;

  // The manager on its own persistent object with its canvas and dialogs, made on first use;
  // it installs itself as the dialog manager.
  static ApplicationDialogManager& Create(eng::Engine& engine);

  ~ApplicationDialogManager() override;

  // --- fields ---
  eng::Ref<::MaintanaceMessage> MaintanaceMessage;
  eng::Ref<::NotoificationForSplash> NotoificationForSplash;
  eng::Ref<::UpdateApp> UpdateApp;
  eng::Ref<eng::Object> loader;       // the global busy overlay
  eng::Ref<eng::Object> loaderImage;  // its spinner

  // --- IApplicationDialogManager ---
  void ShowNotificationPopup(const std::string& title, const std::string& message) override;
  bool IsNotificationPopupShown() const override;
  void HideNotificationPopup() override;
  void ShowMaintenanceMessage(const std::string& title, const std::string& message, bool isforcefully) override;
  bool IsMaintenanceMessageShown() const override;
  void HideMaintenanceMessage() override;
  void ShowAppUpdatePopup(const std::string& title, const std::string& message) override;
  bool IsAppUpdatePopupShown() const;
  // Any of the three dialogs is up.
  bool IsAnyDialogShown() const;

  // --- the global busy overlay ---
  void ShowLoader();
  void HideLoader();
  bool IsLoaderShown() const;
  // Shows the overlay until the start-up queries now in flight have all answered or failed.
  void ShowLoaderUntilStartUpQueriesEnd();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Uninstall();

  float loaderShownFor_ = 0;
  bool loaderForQueries_ = false;
};
