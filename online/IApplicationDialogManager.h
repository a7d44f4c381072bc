// What the start-up checks and the lost-connection watch need from the dialog manager of the
// front end: the maintenance, notice and update dialogs, whether the first two are showing, and
// closing them with their busy indicators. The dialog manager installs itself; with none
// installed the monitor logs what it would have shown, so a build without dialogs still starts.
#pragma once

#include <string>

class IApplicationDialogManager {
 public:
  IApplicationDialogManager() = default;
  IApplicationDialogManager(const IApplicationDialogManager&) = delete;
  IApplicationDialogManager& operator=(const IApplicationDialogManager&) = delete;
  // A manager that is still installed when it goes away is uninstalled.
  virtual ~IApplicationDialogManager();

  // The maintenance dialog; its OK re-runs the maintenance query while `isforcefully`, and
  // otherwise goes on to the login scene.
  virtual void ShowMaintenanceMessage(const std::string& title, const std::string& message, bool isforcefully) = 0;
  virtual bool IsMaintenanceMessageShown() const = 0;
  // Hides the maintenance dialog's busy indicator and the dialog.
  virtual void HideMaintenanceMessage() = 0;

  // The start-up notice dialog.
  virtual void ShowNotificationPopup(const std::string& title, const std::string& message) = 0;
  virtual bool IsNotificationPopupShown() const = 0;
  // Hides the notice dialog's busy indicator and the dialog.
  virtual void HideNotificationPopup() = 0;

  // The update dialog, whose OK opens the store page stored by the version check.
  virtual void ShowAppUpdatePopup(const std::string& title, const std::string& message) = 0;

  // The installed manager, or null. Not owned.
  static IApplicationDialogManager* Current();
  static void SetCurrent(IApplicationDialogManager* manager);
};
