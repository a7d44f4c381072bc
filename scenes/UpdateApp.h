// The update dialog: a title, the message and an "Update" button that opens the app's store
// page (stored by the version check) on Android and iPhone. The dialog stays open: a version
// the server no longer accepts cannot go on.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class UpdateApp : public eng::Behaviour {
 public:
  eng::Ref<eng::Text> Title;
  eng::Ref<eng::Text> TextMsg;
  eng::Ref<eng::Button> ok;
  eng::Ref<eng::Object> loader;  // the shade shown together with the dialog

  // The platform whose store page OK opens (the device's unless set).
  std::string Platform;

  void InitDialogForUpdateApp(const std::string& title, const std::string& updatemessage);
  bool IsShown() const;
  void Hide();

  // The store page OK opens on `platform`, or "" where there is none.
  static std::string StoreLinkFor(const std::string& platform);

 private:
  void OnOk();
};
