#include "scenes/MaintanaceMessage.h"

#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "online/AppStatusMonitor.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/UiKit.h"

void MaintanaceMessage::InitDialog(const std::string& title, const std::string& maintenenceMessage, bool isforcefully) {
  Show(title, maintenenceMessage);
  forced_ = isforcefully;
}

void MaintanaceMessage::OnOk() {
  if (forced_) {
    // The dialog stays: the answer either lists the maintenance again or ends it (then the
    // monitor hides this and goes on). The overlay says the question is on its way.
    AppStatusMonitor* monitor = AppStatusMonitor::Instance;
    if (!monitor) {
      eng::log::Warn("maintenance OK: no start-up monitor to ask again");
      return;
    }
    monitor->MaintanaceMessage();
    if (ApplicationDialogManager* dialogs = ApplicationDialogManager::Instance) dialogs->ShowLoaderUntilStartUpQueriesEnd();
    return;
  }
  Hide();
  eng::SceneManager& scenes = engine().scenes();
  if (!scenes.Has(Constants::Scene_LoginScene)) {
    eng::log::Warn("maintenance closed: the scene {} is not registered", Constants::Scene_LoginScene);
    return;
  }
  scenes.LoadSceneAsync(Constants::Scene_LoginScene);
}
