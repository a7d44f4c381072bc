// The login scene against a real ludo-server run as its own process on loopback, with accounts
// opened through `ludo-server admin account open`: a good sign-in reaching the menu with the
// profile stored, the server's refusals shown as their texts, remember-me keeping the password
// in the credential storage only, the notice of a forced logout shown once, guest entry, the
// support-chat link, the live and submit field checks, and an attempt that gets no answer
// ending its busy overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Credentials.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "scenes/GameSetup.h"
#include "scenes/Login.h"
#include "scenes/LoginScene.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "services/InternetChecker.h"
#include "tests/engine/PlatformTestSupport.h"
#include "tests/online/ProcessTestSupport.h"
#include "tests/online/RoomServiceTestSupport.h"
#include "tests/server/WsTestClient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using proctest::Child;
using server::Json;

std::string L(const char* key) { return eng::Loc().Get(key); }

bool Shown(const eng::Ref<eng::Object>& o) { return o && o->ActiveInHierarchy(); }

// The scene's client engine in this process; the server in its own.
class LoginSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedReference_ = InternetChecker::ReferencePageUrl;
    engine_ = std::make_unique<eng::Engine>();
    scenes::RegisterAll(*engine_);
    engine_->scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
    engine_->scenes().Register(Constants::Scene_LoginScene, scenes::BuildLoginScene);
    RPCController::Create(*engine_);
    manager_ = RoomServiceManager::Instance;
    engine_->Step(1.0f / 60);
  }

  void TearDown() override {
    engine_.reset();
    server_.reset();
    InternetChecker::ReferencePageUrl = savedReference_;
    eng::SetUrlOpener({});
    Login::SupportPhoneNumber.clear();
    scenes::ResetSharedState();
  }

  std::string Program() const { return std::string(LUDO_BINARY_DIR) + "/ludo-server"; }
  fs::path Config() const { return folder_ / "server.json"; }

  void WriteConfig() {
    if (fs::exists(Config())) return;
    std::ofstream(Config()) << R"({"listen_address": "127.0.0.1", "port": 0, "threads": 2, "log_level": "warn",
                                  "data_dir": ")"
                            << (folder_ / "data").string() << R"("})";
  }

  // `ludo-server admin account ...`; its output without the line end.
  std::string Admin(const std::vector<std::string>& words, const std::string& stdinText = "") {
    WriteConfig();
    const fs::path in = folder_ / "admin.in";
    std::ofstream(in) << stdinText;
    std::vector<std::string> args{"--config", Config().string(), "admin"};
    args.insert(args.end(), words.begin(), words.end());
    Child admin(Program(), args, in, folder_ / "admin.out", folder_ / "admin.err", {});
    EXPECT_EQ(admin.Wait(Clock::now() + std::chrono::seconds(20)), 0) << admin.Errors();
    std::string out = admin.Out();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  std::string OpenAccount(const std::string& email, const std::string& password) {
    return Admin({"account", "open", "--email", email, "--gold", "1000"}, password + "\n");
  }

  void StartServer() {
    WriteConfig();
    server_ = std::make_unique<Child>(Program(), std::vector<std::string>{"--config", Config().string()}, fs::path{},
                                      folder_ / "server.out", folder_ / "server.err", std::vector<std::string>{});
    ASSERT_TRUE(server_->WaitFor("listening on ws://", Clock::now() + std::chrono::seconds(20))) << server_->Errors();
    const std::string line = server_->Out();
    const std::string prefix = "listening on ws://127.0.0.1:";
    const auto at = line.find(prefix) + prefix.size();
    port_ = uint16_t(std::stoi(line.substr(at, line.find('/', at) - at)));
    manager_->Settings = roomtest::SettingsFor("ws://127.0.0.1:" + std::to_string(port_) + "/ws");
    // The connection check loads a page of this server instead of a public one.
    InternetChecker::ReferencePageUrl = "http://127.0.0.1:" + std::to_string(port_) + "/healthz";
  }

  Login& OpenLogin() {
    engine_->scenes().LoadScene(Constants::Scene_LoginScene);
    engine_->Step(1.0f / 60);
    EXPECT_NE(Login::Instance, nullptr);
    return *Login::Instance;
  }

  // Runs frames on the wall clock, so the scene's time limit counts real seconds as a user's
  // would, until `done` or `ms` of real time.
  bool RunUntil(const std::function<bool()>& done, int ms = 15000) {
    const auto start = Clock::now();
    auto last = start;
    while (!done()) {
      if (Clock::now() - start > std::chrono::milliseconds(ms)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto now = Clock::now();
      engine_->Step(std::chrono::duration<float>(now - last).count());
      last = now;
    }
    return true;
  }

  // Types into the fields (the live checks see every change) and presses the sign-in button.
  void SignIn(Login& login, const std::string& email, const std::string& password, bool remember) {
    login.Username->SetText(email);
    login.Password->SetText(password);
    login.RememberMe->SetIsOn(remember);
    login.ButtonMenuLogin->onClick.Invoke();
  }

  // The sign-in has ended: the scene moved on or shows a message.
  bool Answered() {
    return eng::ActiveSceneName() == Constants::Scene_MenuScene || (Login::Instance && Shown(Login::Instance->ResponsePopup));
  }

  std::string PrefsFileText() const {
    std::ifstream in(eng::Prefs().File());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  roomtest::IsolatedState state_;
  eng::testing::TempFolder folder_;
  std::unique_ptr<eng::Engine> engine_;
  RoomServiceManager* manager_ = nullptr;
  std::unique_ptr<Child> server_;
  uint16_t port_ = 0;
  std::string savedReference_;
};

TEST_F(LoginSceneTest, AGoodSignInReachesTheMenuWithTheProfileStoredAndTheSignInRemembered) {
  const std::string id = OpenAccount("ann@example.org", "ann-secret-1");
  ASSERT_NO_FATAL_FAILURE(StartServer());
  eng::Prefs().SetString(Login::LoginTypeKey, Login::GuestLoginType);  // a guest before
  Login& login = OpenLogin();
  SignIn(login, "ann@example.org", "ann-secret-1", true);
  // Feedback at the press, before the server has said anything.
  EXPECT_TRUE(Shown(login.LoaderPanel));
  ASSERT_TRUE(RunUntil([&] { return Answered(); }));
  ASSERT_EQ(eng::ActiveSceneName(), Constants::Scene_MenuScene)
      << (Login::Instance ? Login::Instance->TextMessage->text() : "");

  EXPECT_EQ(Preferences::GetUserId(), id);
  EXPECT_EQ(Preferences::GetProfile().emailId, "ann@example.org");
  EXPECT_EQ(eng::Prefs().GetString(Login::FacebookLoginKey), "false");
  EXPECT_FALSE(eng::Prefs().HasKey(Login::LoginTypeKey));
  EXPECT_EQ(Constants::User_Type, "Login");
  // Remembered: the address in the preferences, the password in the credential storage only.
  EXPECT_EQ(eng::Prefs().GetString(Login::UserNameKey), "ann@example.org");
  EXPECT_EQ(eng::Credentials().Get(Login::PasswordKey), std::optional<std::string>("ann-secret-1"));
  EXPECT_EQ(PrefsFileText().find("ann-secret-1"), std::string::npos);

  // The next visit fills both fields in, and signs in only when pressed.
  Login& again = OpenLogin();
  EXPECT_EQ(again.Username->text(), "ann@example.org");
  EXPECT_EQ(again.Password->text(), "ann-secret-1");
  EXPECT_TRUE(again.RememberMe->isOn());
  EXPECT_EQ(again.TxtErrorEmail->text(), "");
  EXPECT_FALSE(Shown(again.LoaderPanel));
}

TEST_F(LoginSceneTest, TheServersRefusalsShowTheirTextsAndForgetTheRememberedSignIn) {
  OpenAccount("bea@example.org", "bea-secret-1");
  const std::string gone = OpenAccount("cal@example.org", "cal-secret-1");
  Admin({"account", "disable", gone});
  ASSERT_NO_FATAL_FAILURE(StartServer());
  struct Case {
    const char* email;
    const char* password;
    const char* key;
  };
  const Case cases[] = {
      {"nobody@example.org", "whatever1", "no_account_found"},
      {"bea@example.org", "wrong-secret", "invalid_login"},
      {"cal@example.org", "cal-secret-1", "deactivate_account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Remembered earlier; remember-me is off this time.
    eng::Prefs().SetString(Login::UserNameKey, "old@example.org");
    ASSERT_TRUE(eng::Credentials().Set(Login::PasswordKey, "old-secret"));
    Login& login = OpenLogin();
    SignIn(login, c.email, c.password, false);
    ASSERT_TRUE(RunUntil([&] { return Answered(); }));
    ASSERT_EQ(eng::ActiveSceneName(), Constants::Scene_LoginScene);
    EXPECT_EQ(login.TextMessage->text(), L(c.key));
    EXPECT_FALSE(Shown(login.LoaderPanel));
    EXPECT_FALSE(eng::Prefs().HasKey(Login::UserNameKey));
    EXPECT_FALSE(eng::Credentials().Get(Login::PasswordKey).has_value());
    EXPECT_TRUE(Preferences::GetUserId().empty());
  }
}

TEST_F(LoginSceneTest, ASignInElsewhereSendsTheUserBackToLoginWithTheNoticeShownOnce) {
  OpenAccount("dev@example.org", "dev-secret-1");
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Login& login = OpenLogin();
  SignIn(login, "dev@example.org", "dev-secret-1", false);
  ASSERT_TRUE(RunUntil([&] { return eng::ActiveSceneName() == Constants::Scene_MenuScene; }));

  // The same account signs in on another device: the server tells this one.
  servertest::WsTestClient phone(port_);
  phone.Connect();
  const Json envelope = {{"Method", "createuserprofile"},
                         {"ActionCode", 0},
                         {"Data",
                          {{"registerType", "Login"}, {"deviceId", "another-device"}, {"deviceType", "Android"},
                           {"latitude", ""}, {"longitude", ""}, {"emailid", "dev@example.org"},
                           {"password", "dev-secret-1"}, {"devicetoken", ""}}}};
  const Json reply = phone.Request({{"op", "webRpc"}, {"name", "createuserprofile"}, {"parameter", envelope.dump()}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  ASSERT_TRUE(RunUntil([&] { return Login::Instance && Shown(Login::Instance->ResponsePopup); }));
  EXPECT_EQ(Login::Instance->TextMessage->text(), L("other_device_login"));
  EXPECT_FALSE(eng::Prefs().HasKey(RPCController::LogoutMessageKey));

  // Shown once: the next visit is a plain login scene.
  Login& next = OpenLogin();
  EXPECT_FALSE(Shown(next.ResponsePopup));
}

TEST_F(LoginSceneTest, AnAttemptTheServerNeverAnswersEndsItsOverlayWithAMessage) {
  // A port nothing listens on: the room service wrapper keeps trying, the scene gives up.
  manager_->Settings = roomtest::SettingsFor("ws://127.0.0.1:9/ws");
  Login& login = OpenLogin();
  SignIn(login, "eve@example.org", "eve-secret", false);
  ASSERT_TRUE(Shown(login.LoaderPanel));
  engine_->Advance(Login::SignInTimeLimitSeconds - 1);
  EXPECT_TRUE(Shown(login.LoaderPanel));
  engine_->Advance(2);
  EXPECT_FALSE(Shown(login.LoaderPanel));
  ASSERT_TRUE(Shown(login.ResponsePopup));
  EXPECT_EQ(login.TextMessage->text(), L("login_no_answer"));
  // A press afterwards starts a new attempt, with its overlay.
  login.ResponsePopupOk->onClick.Invoke();
  login.ButtonMenuLogin->onClick.Invoke();
  EXPECT_TRUE(Shown(login.LoaderPanel));
  EXPECT_FALSE(Shown(login.ResponsePopup));
}

TEST_F(LoginSceneTest, ASlowConnectionEntersTheMenuOfflineWithoutSigningIn) {
  OpenAccount("gil@example.org", "gil-secret-1");
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The reference page of the connection check: a port that takes connections and never answers.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  InternetChecker::ReferencePageUrl = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";
  Login& login = OpenLogin();
  SignIn(login, "gil@example.org", "gil-secret-1", false);
  ASSERT_TRUE(RunUntil([&] { return login.object().GetComponent<InternetChecker>() != nullptr; }));
  engine_->Advance(InternetChecker::SlowAfterSeconds + 1);
  engine_->Step(1.0f / 60);
  EXPECT_EQ(eng::ActiveSceneName(), Constants::Scene_MenuScene);
  EXPECT_TRUE(Constants::Offline);
  EXPECT_TRUE(Preferences::GetUserId().empty());  // nothing was sent
}

TEST_F(LoginSceneTest, NoNetworkSaysSoAndTriesNothing) {
  eng::net::SetReachabilityProbe([] { return eng::net::Reachability::NotReachable; });
  Login& login = OpenLogin();
  SignIn(login, "fay@example.org", "fay-secret", true);
  EXPECT_TRUE(Shown(login.ResponsePopup));
  EXPECT_EQ(login.TextMessage->text(), L("no_internet"));
  EXPECT_FALSE(Shown(login.LoaderPanel));
  EXPECT_FALSE(eng::Prefs().HasKey(Login::UserNameKey));  // nothing happened: nothing remembered
}

// The backend's refusals by exact text; anything else, other letter case included, as it is.
TEST_F(LoginSceneTest, RefusalMessagesMapToTheirTextsByExactMatch) {
  struct Case {
    const char* message;
    std::string shown;
  };
  const Case cases[] = {
      {"No Account Found", L("no_account_found")}, {"Deactive Account", L("deactivate_account")},
      {"Already Login", L("already_login")},       {"Invalid Login", L("invalid_login")},
      {"Failed", L("failed")},                     {"no account found", "no account found"},
      {"Too many attempts", "Too many attempts"},  {"", ""},
  };
  Login& login = OpenLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    login.ResponsePopup->SetActive(false);
    login.LoaderPanel->SetActive(true);
    RPCController::Instance->LoginScript->ShowMessagePopup(c.message);
    EXPECT_EQ(login.TextMessage->text(), c.shown);
    EXPECT_TRUE(Shown(login.ResponsePopup));
    EXPECT_FALSE(Shown(login.LoaderPanel));
  }
}

// The live checks as the user types, then the submit's checks, which stop at the first failure.
TEST_F(LoginSceneTest, FieldChecksWhileTypingAndAtSubmit) {
  const std::string bad = L("password_length");
  struct Case {
    const char* email;
    const char* password;
    std::string liveEmail, livePassword;      // after typing
    std::string submitEmail, submitPassword;  // after pressing sign-in
    bool sent;                                // passed the checks: the request is under way
  };
  const Case cases[] = {
      {"", "ab", L("enter_name"), bad, L("username_cannot_be_blank"), bad, false},
      {"a@b.co", "abc", "", bad, "", L("min_4"), false},
      {"a@b.co", "abcdefghijklmnopq", "", bad, "", L("min_4"), false},  // 17
      {"a@b.co", "abcd", "", "", "", "", true},
      {"a@b.co", "abcdefghijklmnop", "", "", "", "", true},  // 16
      // Seven characters in twenty-one bytes: characters count, not bytes.
      {"a@b.co", "पासवर्ड", "", "", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    Login& login = OpenLogin();
    // Typed, then the e-mail field cleared again where it ends empty.
    login.Username->SetText("x");
    login.Username->SetText(c.email);
    login.Password->SetText(c.password);
    EXPECT_EQ(login.TxtErrorEmail->text(), c.liveEmail);
    EXPECT_EQ(login.TxtErrorPassword->text(), c.livePassword);
    login.OnConnectedToMaster_MenuLogin();
    EXPECT_EQ(login.TxtErrorEmail->text(), c.submitEmail);
    EXPECT_EQ(login.TxtErrorPassword->text(), c.submitPassword);
    EXPECT_EQ(Shown(login.LoaderPanel), c.sent);
  }
  // Typing into the cleared e-mail field clears its line.
  Login& login = OpenLogin();
  login.Username->SetText("a");
  login.Username->SetText("");
  EXPECT_EQ(login.TxtErrorEmail->text(), L("enter_name"));
  login.Username->SetText("b");
  EXPECT_EQ(login.TxtErrorEmail->text(), "");
}

TEST_F(LoginSceneTest, AGuestGoesStraightToTheOfflineSetUp) {
  Login& login = OpenLogin();
  login.ButtonGuestLogin->onClick.Invoke();
  engine_->Step(1.0f / 60);
  engine_->Step(1.0f / 60);
  ASSERT_EQ(eng::ActiveSceneName(), Constants::Scene_MenuScene);
  EXPECT_EQ(eng::Prefs().GetString(Login::LoginTypeKey), Login::GuestLoginType);
  ASSERT_NE(Menu::Instance, nullptr);
  EXPECT_TRUE(Shown(Menu::Instance->ImagePopupVariationPlayOffline));
  EXPECT_EQ(Constants::GamePlay, Constants::GamePlay_Local);
  EXPECT_EQ(Constants::GameMode, Constants::GameMode_Classic);
  EXPECT_FALSE(manager_->Client().IsConnectedAndReady());
}

TEST_F(LoginSceneTest, ContactUsOpensTheSupportChatWithTheConfiguredNumber) {
  std::vector<std::string> opened;
  eng::SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Login& login = OpenLogin();
  {
    // The deployment's number, when the game sets none itself.
    eng::testing::ScopedEnv phone("LUDO_SUPPORT_PHONE", "441234567890");
    login.ButtonContactUs->onClick.Invoke();
    Login::SupportPhoneNumber = "+91 98765-43210";
    login.ButtonContactUs->onClick.Invoke();
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://api.whatsapp.com/send?phone=441234567890&text=&source=&data=",
                                              "https://api.whatsapp.com/send?phone=919876543210&text=&source=&data="}));
  // The social button is shown but does nothing.
  EXPECT_FALSE(login.ButtonFb->interactable);
  EXPECT_EQ(login.ButtonFb->onClick.ListenerCount(), 0u);
}

}  // namespace
