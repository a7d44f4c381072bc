#include "scenes/Login.h"

#include <cctype>
#include <cstdlib>
#include <regex>
#include <utility>

#include "board/ExitGameHandeller.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "common/UserProfile.h"
#include "engine/Credentials.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/Sequence.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "online/AppStatusMonitor.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "scenes/UiKit.h"
#include "services/InternetChecker.h"

Login* Login::Instance = nullptr;

namespace {

using ui::L;

void SetLine(const eng::Ref<eng::Text>& line, const std::string& text) {
  if (line) line->SetText(text);
}

// The backend's refusals of a sign-in, matched exactly as it sends them.
struct Refusal {
  const char* message;
  const char* key;
};
constexpr Refusal kRefusals[] = {
    {"No Account Found", "no_account_found"}, {"Deactive Account", "deactivate_account"},
    {"Already Login", "already_login"},       {"Invalid Login", "invalid_login"},
    {"Failed", "failed"},
};

// Wipes a copy of a secret before its memory goes back.
void Wipe(std::string& secret) {
  for (char& c : secret) c = '\0';
  secret.clear();
}

}  // namespace

Login::Login() = default;
Login::~Login() = default;

// ---------------------------------------------------------------- lifecycle

void Login::Awake() {
  // The message popup closes itself; closing it changes nothing else.
  ui::OnClickWithSound(ResponsePopupOk, [this] {
    if (ResponsePopup) ResponsePopup->SetActive(false);
  });
}

void Login::Start() {
  Instance = this;
  if (RPCController::Instance) RPCController::Instance->LoginScript = this;
  ui::OnClickWithSound(ButtonMenuLogin, [this] { MenuLogin(); });
  ui::OnClickWithSound(ButtonGuestLogin, [this] { GuestLogin(); });
  ui::OnClickWithSound(ButtonContactUs, [this] { OpenSupportChat(); });

  eng::PrefStore& prefs = eng::Prefs();
  // A password never belongs in the plain store; one found there is removed, not used.
  if (prefs.HasKey(PasswordKey)) {
    prefs.DeleteKey(PasswordKey);
    eng::log::Warn("login: a password found in the preference store was removed");
  }
  // Filled in quietly: the live checks judge what the user types, not what was remembered.
  // There is no automatic sign-in; the user still presses the button.
  if (prefs.HasKey(UserNameKey) && Username) Username->SetText(prefs.GetString(UserNameKey), false);
  if (auto remembered = eng::Credentials().Get(PasswordKey); remembered && Password) {
    Password->SetText(*remembered, false);
    Wipe(*remembered);
  }
  if (RememberMe) RememberMe->SetIsOn(prefs.HasKey(UserNameKey), false);

  // Only the presence of the notice counts: whatever text it holds, the user is told once.
  if (prefs.HasKey(RPCController::LogoutMessageKey)) ShowMessagePopup(L("other_device_login"));
  prefs.DeleteKey(RPCController::LogoutMessageKey);
}

void Login::OnEnable() {
  if (Username) Username->onValueChanged.AddListener([this](const std::string& v) { OnUsernameChanged(v); });
  if (Password) Password->onValueChanged.AddListener([this](const std::string& v) { OnPasswordChanged(v); });
}

void Login::OnDisable() {
  // The fields are this scene's own: nothing else listens to them.
  if (Username) Username->onValueChanged.RemoveAllListeners();
  if (Password) Password->onValueChanged.RemoveAllListeners();
}

void Login::OnDestroy() {
  EndAttempt();
  Wipe(password);
  if (RPCController::Instance && RPCController::Instance->LoginScript == this)
    RPCController::Instance->LoginScript = nullptr;
  if (Instance == this) Instance = nullptr;
}

void Login::Update() {
  if (LoaderImage && LoaderImage->ActiveInHierarchy())
    LoaderImage->transform.localEulerAngles.z += 500.0f * engine().time().deltaTime;
}

// ---------------------------------------------------------------- live checks

void Login::OnUsernameChanged(const std::string& value) {
  SetLine(TxtErrorEmail, value.empty() ? L("enter_name") : std::string());
}

void Login::OnPasswordChanged(const std::string& value) {
  SetLine(TxtErrorPassword, IsValidPassword(value) ? std::string() : L("password_length"));
}

bool Login::IsValidPassword(const std::string& strIn) {
  const size_t n = eng::InputField::CodePointCount(strIn);
  return n >= 4 && n <= 16;
}

bool Login::IsValidEmail(const std::string& strIn) {
  static const std::regex pattern(
      R"(^(?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)$)",
      std::regex::ECMAScript | std::regex::icase);
  // Longer than any address may be: not worth the matcher's time.
  return strIn.size() <= 254 && std::regex_match(strIn, pattern);
}

// ---------------------------------------------------------------- sign-in

void Login::MenuLogin() {
  if (!InternetChecker::CheckInternet()) return ShowMessagePopup(L("no_internet"));
  if (attemptRunning_) return;  // the overlay is up; a second press waits for the first
  RoomServiceManager* rsm = RoomServiceManager::Instance;
  if (!rsm) return ShowMessagePopup(L("login_no_answer"));
  const unsigned attempt = BeginAttempt();
  rsm->ConnectToRoomService([this, self = eng::Ref<eng::Object>(&object()), attempt] {
    if (!self || attempt != attempt_ || !attemptRunning_) return;
    OnConnectedToMaster_MenuLogin();
  });
}

void Login::OnConnectedToMaster_MenuLogin() {
  // Run without a press (the room service was ready at once): it is an attempt of its own.
  if (!attemptRunning_) BeginAttempt();
  if (RoomServiceManager* rsm = RoomServiceManager::Instance) rsm->OnConnectedToRoomService();
  SaveOrForgetCredentials();
  eng::Prefs().DeleteKey(LoginTypeKey);  // an e-mail sign-in leaves guest mode
  username = Username ? Username->text() : std::string();
  Wipe(password);
  password = Password ? Password->text() : std::string();

  // Only the first failing check speaks; the other line keeps what the live check put there.
  if (username.empty()) {
    EndAttempt();
    HideLoader();
    return SetLine(TxtErrorEmail, L("username_cannot_be_blank"));
  }
  if (!IsValidPassword(password)) {
    EndAttempt();
    HideLoader();
    return SetLine(TxtErrorPassword, L("min_4"));
  }
  if (!IsValidEmail(username)) eng::log::Info("login: the address does not look like an e-mail address; sent as typed");

  ShowLoader();
  if (!checker_) checker_ = &object().AddComponent<InternetChecker>();
  const unsigned attempt = attempt_;
  auto self = eng::Ref<eng::Object>(&object());
  checker_->CheckConnectionSpeed(
      [this, self, attempt](const std::string&) {
        if (!self || attempt != attempt_ || !attemptRunning_) return;
        if (AppStatusMonitor* monitor = AppStatusMonitor::Instance) monitor->GetLatLong();
        eng::PrefStore& prefs = eng::Prefs();
        prefs.SetString(FacebookLoginKey, "false");
        Constants::User_Type = "Login";
        RPCController* rpc = RPCController::Instance;
        if (!rpc) return ShowMessagePopup(L("login_no_answer"));
        rpc->Login(RPCController::LoginRequest(Constants::User_Type, eng::DeviceUniqueIdentifier(), eng::PlatformName(),
                                               prefs.GetString("Latitude"), prefs.GetString("Longitude"), username,
                                               password, Preferences::GetDeviceToken()),
                   [this, self, attempt](const ModelSocialProfile::UserProfile& profile) {
                     if (!self || attempt != attempt_ || !attemptRunning_) return;
                     OnCreateUserProfileResponse(profile);
                   });
        // Sent: the copy is not kept any longer than the request needed it.
        Wipe(password);
      },
      [this, self, attempt](const std::string&) {
        if (!self || attempt != attempt_ || !attemptRunning_) return;
        // Too slow to play online: the menu takes the user as offline, nothing is sent.
        EndAttempt();
        Wipe(password);
        Constants::Offline = true;
        LoadMenuScene();
      });
}

void Login::SaveOrForgetCredentials() {
  eng::PrefStore& prefs = eng::Prefs();
  if (RememberMe && RememberMe->isOn()) {
    prefs.SetString(UserNameKey, Username ? Username->text() : std::string());
    if (!eng::Credentials().Set(PasswordKey, Password ? Password->text() : std::string()))
      eng::log::Warn("login: the password could not be remembered on this device");
  } else {
    prefs.DeleteKey(UserNameKey);
    eng::Credentials().Remove(PasswordKey);
  }
}

void Login::OnCreateUserProfileResponse(const ModelSocialProfile::UserProfile& userProfile) {
  EndAttempt();
  Preferences::SetUserProfile(userProfile);
  eng::Prefs().SetString(FacebookLoginKey, "false");
  LoadMenuScene();
}

void Login::GuestLogin() {
  // No request: a guest plays on this device, and the menu opens the offline set-up for it.
  eng::Prefs().SetString(LoginTypeKey, GuestLoginType);
  LoadMenuScene();
}

void Login::LoadMenuScene() {
  if (!ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_MenuScene, true)) {
    HideLoader();
    eng::log::Warn("login: no menu scene to go to");
  }
}

// ---------------------------------------------------------------- messages and overlay

std::string Login::RefusalKey(const std::string& message) {
  for (const Refusal& r : kRefusals)
    if (message == r.message) return r.key;
  return {};
}

void Login::ShowMessagePopup(const std::string& message) {
  EndAttempt();
  HideLoader();
  const std::string key = RefusalKey(message);
  if (TextMessage) TextMessage->SetText(key.empty() ? message : L(key.c_str()));
  if (ResponsePopup) {
    ResponsePopup->SetActive(true);
    ResponsePopup->SetAsLastSibling();
  }
}

void Login::ShowLoader() {
  if (LoaderPanel) {
    LoaderPanel->SetActive(true);
    LoaderPanel->SetAsLastSibling();
  }
}

void Login::HideLoader() {
  if (LoaderPanel) LoaderPanel->SetActive(false);
}

unsigned Login::BeginAttempt() {
  const unsigned attempt = ++attempt_;
  attemptRunning_ = true;
  // Shown at once: connecting can take a while, and the user sees it is under way.
  ShowLoader();
  StartSequence([](Login& self, unsigned which) -> eng::Sequence {
    co_await eng::RealSeconds(SignInTimeLimitSeconds);
    if (which != self.attempt_ || !self.attemptRunning_) co_return;
    eng::log::Warn("login: no answer within {} seconds; the attempt is given up", SignInTimeLimitSeconds);
    self.ShowMessagePopup(L("login_no_answer"));
  }(*this, attempt));
  return attempt;
}

void Login::EndAttempt() { attemptRunning_ = false; }

// ---------------------------------------------------------------- support chat

std::string Login::SupportChatUrl(const std::string& host, const std::string& phone) {
  std::string digits;
  for (char c : phone)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  return "https://" + host + "/send?phone=" + digits + "&text=&source=&data=";
}

void Login::OpenSupportChat() {
  // The host is a setting: only a plain host name may become the start of the link.
  const bool plainHost = !SupportChatHost.empty() && SupportChatHost.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == std::string::npos;
  if (!plainHost) {
    eng::log::Warn("login: the support chat host setting is not a host name; no link opened");
    return;
  }
  std::string phone = SupportPhoneNumber;
  if (const char* env = std::getenv("LUDO_SUPPORT_PHONE"); phone.empty() && env) phone = env;
  if (!eng::OpenUrl(SupportChatUrl(SupportChatHost, phone)))
    eng::log::Warn("login: the support chat link could not be opened");
}
