// The application's own dialogs, on one persistent canvas drawn over every scene: the start-up
// notice, the maintenance notice, the update dialog, and the global busy overlay. The start-up
// checks (AppStatusMonitor) drive the first three through IApplicationDialogManager; the room
// service wrapper shows the overlay while it connects (RoomServiceHooks).
//
// The overlay never stays up for ever: whoever shows it hides it on every outcome, and past
// LoaderLimitSeconds it goes by itself with a log line, so a lost answer cannot lock the screen.
#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "online/IApplicationDialogManager.h"
#include "online/RoomServiceHooks.h"

namespace eng {
class Engine;
class Object;
}  // namespace eng

class MaintanaceMessage;
class NotoificationForSplash;
class UpdateApp;

class ApplicationDialogManager : public eng::Behaviour, public IApplicationDialogManager, public RoomServiceHooks {
 public:
  static constexpr float LoaderLimitSeconds = 30.0f;
  static constexpr int CanvasSortOrder = 100;  // over every scene's canvas

  static ApplicationDialogManager* Instance;

  // The manager on its own persistent object with its canvas and dialogs, made on first use;
  // it installs itself as the dialog manager and the room service's hooks.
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

  // --- the global busy overlay (also RoomServiceHooks) ---
  void ShowLoader() override;
  void HideLoader() override;
  bool IsLoaderShown() const;
  // Shows the overlay until the start-up queries now in flight have all answered or failed.
  void ShowLoaderUntilStartUpQueriesEnd();

  // With no AppStatusMonitor to do it: polls the network once a second and runs the action
  // when it is back.
  void OnDisconnectFromRoomService(std::function<void()> onNetworkBack) override;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Uninstall();

  float loaderShownFor_ = 0;
  bool loaderForQueries_ = false;
  std::function<void()> onNetworkBack_;
};
