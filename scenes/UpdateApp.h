// The update dialog: a title, the message and an "Update" button that opens the app's store
// page (stored by the version check) on Android and iPhone. The dialog stays open: a version
// the server no longer accepts cannot go on.
#pragma once

#include <string>

#include "scenes/StartUpDialog.h"

class UpdateApp : public StartUpDialog {
 public:
  // The platform whose store page OK opens (the device's unless set).
  std::string Platform;

  void InitDialogForUpdateApp(const std::string& title, const std::string& updatemessage);

  // The store page OK opens on `platform`, or "" where there is none.
  static std::string StoreLinkFor(const std::string& platform);

 private:
  void OnOk() override;
};
