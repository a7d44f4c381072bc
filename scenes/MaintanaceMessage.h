// The maintenance dialog: a title, the maintenance window and OK, over its shade. OK asks the
// server again while the maintenance is forced (the dialog stays until an answer lists none),
// and otherwise closes and goes on to the login scene. Reused for every maintenance notice.
#pragma once

#include <string>

#include "scenes/StartUpDialog.h"

class MaintanaceMessage : public StartUpDialog {
 public:
  void InitDialog(const std::string& title, const std::string& maintenenceMessage, bool isforcefully);
  bool IsForced() const { return forced_; }

 private:
  void OnOk() override;
  bool forced_ = false;
};
