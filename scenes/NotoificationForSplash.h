// The start-up notice dialog: a title, a message and OK, over a shade that keeps the splash
// scene from being pressed while it shows. It lives under the dialog manager for the whole run
// and is reused for every notice, its OK action replaced each time.
#pragma once

#include <string>

#include "scenes/StartUpDialog.h"

class NotoificationForSplash : public StartUpDialog {
 public:
  // Shows the dialog with these texts; OK closes it and, unless more notices were shown or a
  // maintenance is listed, goes on to the login scene.
  void InitDialogForNotification(const std::string& title, const std::string& maintenenceMessage);

 private:
  void OnOk() override;
};
