/*
 * Fills the shared dialog with the update texts and, on OK, takes the platform's store link from
 * the preferences and passes it to the system's opener. A missing link, one that is neither http
 * nor https, and an opener that fails each end in a log line, with the dialog left showing.
 */
#include "scenes/UpdateApp.h"

#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "scenes/UiKit.h"

void UpdateApp::InitDialogForUpdateApp(const std::string& title, const std::string& updatemessage) {
  Show(title, updatemessage);
  if (ok)
    if (eng::Text* label = ok->object().GetComponentInChildren<eng::Text>(true)) label->SetText(eng::Loc().Get("button_update"));
}

// Platform names are compared exactly, so another spelling or case finds no link.
std::string UpdateApp::StoreLinkFor(const std::string& platform) {
  if (platform == "Android") return eng::Prefs().GetString("LinkForAndroidAppUpdate");
  if (platform == "iPhone" || platform == "IPhonePlayer" || platform == "iOS")
    return eng::Prefs().GetString("LinkFoIosAppUpdate");
  return "";
}

void UpdateApp::OnOk() {
  const std::string platform = Platform.empty() ? eng::PlatformName() : Platform;
  const std::string link = StoreLinkFor(platform);
  if (link.empty()) {
    eng::log::Info("update: no store page for {}", platform);
    return;
  }
  // Only web addresses: the link comes from the server and goes to the platform's opener.
  if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) {
    eng::log::Warn("update: the store link is not a web address; not opened");
    return;
  }
  if (!eng::OpenUrl(link)) eng::log::Warn("update: could not open the store page");
}
