// The controller of the login scene ("Login"): guest entry straight to the offline set-up,
// e-mail and password sign-in through the room service and the account backend, remember-me
// (the e-mail in the preference store, the password only in the credential storage), the live
// field checks, the backend's refusals shown as localized texts, the notice left by a forced
// logout, and the support-chat link.
//
// A sign-in that runs shows the busy overlay from the press on, and the overlay ends on every
// outcome: a refusal, a check that fails, and a limit of SignInTimeLimitSeconds after which an
// attempt that has not finished (a server that cannot be reached, an answer that never comes)
// is given up with a message. An attempt given up is over: its late answers are ignored.
#pragma once

#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "online/ILoginScript.h"

namespace eng {
class Button;
class InputField;
class Object;
class Text;
class Toggle;
}  // namespace eng

namespace ModelSocialProfile {
struct UserProfile;
}

class InternetChecker;

class Login : public eng::Behaviour, public ILoginScript {
 public:
  // The login scene's controller while one runs; null otherwise.
  static Login* Instance;

  // Stored keys. "Password" is a key of the credential storage, never of the preference store.
  static inline const std::string UserNameKey = "UserName";
  static inline const std::string PasswordKey = "Password";
  static inline const std::string LoginTypeKey = "LoginType";
  static inline const std::string GuestLoginType = "Guest";
  static inline const std::string FacebookLoginKey = "FacebookLogin";

  // Settings of the support chat: the messaging service's host and the support phone number
  // (digits, with the country code). Only the digits of the number go into the link. With no
  // number set here, LUDO_SUPPORT_PHONE gives it.
  static inline std::string SupportChatHost = "api.whatsapp.com";
  static inline std::string SupportPhoneNumber;
  // How long a sign-in may take, from the press to the answer, before it is given up.
  static inline double SignInTimeLimitSeconds = 20.0;

  eng::Ref<eng::Button> ButtonMenuLogin;
  eng::Ref<eng::Button> ButtonGuestLogin;
  eng::Ref<eng::Button> ButtonContactUs;
  eng::Ref<eng::Button> ButtonFb;  // shown; no action is attached to it
  eng::Ref<eng::InputField> Username;
  eng::Ref<eng::InputField> Password;
  eng::Ref<eng::Text> TxtErrorEmail;
  eng::Ref<eng::Text> TxtErrorPassword;
  eng::Ref<eng::Toggle> RememberMe;
  eng::Ref<eng::Object> ResponsePopup;
  eng::Ref<eng::Text> TextMessage;
  eng::Ref<eng::Button> ResponsePopupOk;  // closes the message popup
  eng::Ref<eng::Object> LoaderPanel;
  eng::Ref<eng::Object> LoaderImage;  // turns while the overlay shows

  Login();
  ~Login() override;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

  // --- buttons ---
  void MenuLogin();
  void GuestLogin();
  void OpenSupportChat();

  // Runs once the room service is connected: the submit of the sign-in form.
  void OnConnectedToMaster_MenuLogin();
  void OnCreateUserProfileResponse(const ModelSocialProfile::UserProfile& userProfile);
  // Hides the busy overlay and shows the message: the backend's refusals by the table of
  // known messages (exact case) as localized texts, anything else as it is.
  void ShowMessagePopup(const std::string& message) override;
  void LoadMenuScene();

  // 4 to 16 characters (code points), both included.
  static bool IsValidPassword(const std::string& strIn);
  // The form's e-mail pattern; a mismatch is logged, the backend decides.
  static bool IsValidEmail(const std::string& strIn);
  // The localization key of a backend refusal, or "" when the message is not a known one.
  static std::string RefusalKey(const std::string& message);
  // The support chat's send-message link: https://HOST/send?phone=DIGITS&text=&source=&data=
  static std::string SupportChatUrl(const std::string& host, const std::string& phone);

 private:
  void OnUsernameChanged(const std::string& value);
  void OnPasswordChanged(const std::string& value);
  void SaveOrForgetCredentials();
  void ShowLoader();
  void HideLoader();
  // Starts an attempt: the overlay and its time limit. Returns its number.
  unsigned BeginAttempt();
  // Ends the running attempt: its late answers are ignored from now on.
  void EndAttempt();

  std::string username;
  std::string password;
  unsigned attempt_ = 0;   // the number of the latest attempt
  bool attemptRunning_ = false;
  InternetChecker* checker_ = nullptr;  // a component of this object
};
