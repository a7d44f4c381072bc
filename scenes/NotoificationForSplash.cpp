/*
 * Passes the notice's texts to the dialog's Show and, on OK, hides it and starts loading the login
 * scene unless the status monitor counts more than one popup or reports a maintenance.
 */
#include "scenes/NotoificationForSplash.h"

#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "scenes/UiKit.h"

void NotoificationForSplash::InitDialogForNotification(const std::string& title, const std::string& maintenenceMessage) {
  Show(title, maintenenceMessage);
}

void NotoificationForSplash::OnOk() {
  Hide();
  // With no monitor instance the test below is skipped and OK goes on to the login scene.
  const AppStatusMonitor* monitor = AppStatusMonitor::Instance;
  // Another notice or a maintenance still has its say; only the last word goes on.
  if (monitor && (monitor->PopupCount > 1 || monitor->IsMaintenanceEnable)) return;
  eng::SceneManager& scenes = engine().scenes();
  if (!scenes.Has(Constants::Scene_LoginScene)) {
    eng::log::Warn("notice closed: the scene {} is not registered", Constants::Scene_LoginScene);
    return;
  }
  scenes.LoadSceneAsync(Constants::Scene_LoginScene);
}
