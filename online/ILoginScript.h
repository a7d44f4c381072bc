// What the web RPC controller needs from the login scene's controller: showing the account
// backend's refusal of a sign-in. The login scene sets itself as RPCController::LoginScript
// when it starts; one that goes away while it is set clears itself, so the controller never
// calls a dead scene.
#pragma once

#include <string>

class ILoginScript {
 public:
  ILoginScript() = default;
  ILoginScript(const ILoginScript&) = delete;
  ILoginScript& operator=(const ILoginScript&) = delete;
  virtual ~ILoginScript();

  // `message` exactly as the backend sent it ("No Account Found", "Invalid Login", ...); the
  // login scene maps the known ones to localized texts.
  virtual void ShowMessagePopup(const std::string& message) = 0;
};
