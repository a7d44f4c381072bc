#include "scenes/LoginScene.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIRect.h"
#include "scenes/Login.h"
#include "scenes/MenuResources.h"
#include "scenes/Palette.h"
#include "scenes/UiKit.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

using palette::kBackground;
using palette::kCard;
using palette::kShade;
using palette::kGold;
using palette::kGreen;
using palette::kSlate;
using palette::kField;
using palette::kSeatColors;
const Color kError = Color::Rgb(0xFF8A80);

using ui::L;

// A full-screen shade that takes the pointer, so nothing under it can be pressed.
Object& Shade(Object& parent, const std::string& name) {
  Object& o = ui::Fill(parent, name);
  o.AddComponent<eng::Image>(kShade);
  return o;
}

eng::Text& LeftLabel(Object& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& text,
                     float fontSize, Color color) {
  auto& t = ui::Label(parent, name, pos, size, text, fontSize, color);
  t.SetAlignment(eng::TextAlign::MiddleLeft);
  return t;
}

// A one-line entry with its placeholder, the text inset from the field's rounded ends.
eng::InputField& Field(Object& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& hint,
                       int limit) {
  auto& back = ui::Panel(parent, name, pos, size, kField, 20);
  auto& input = back.object().AddComponent<eng::InputField>();
  input.targetGraphic = &back;
  input.characterLimit = limit;
  Object& area = ui::Fill(back.object(), "TextArea");
  area.GetComponent<eng::UIRect>()->SetStretch({24, 0}, {24, 0});
  const Vec2 inner{size.x - 48, size.y};
  auto& placeholder = LeftLabel(area, "Placeholder", {inner.x / 2, inner.y / 2}, inner, hint, 30,
                                Color{1, 1, 1, 0.45f});
  placeholder.SetFitWidth(true);
  auto& text = LeftLabel(area, "Text", {inner.x / 2, inner.y / 2}, inner, "", 30, Color::White());
  input.textComponent = &text;
  input.placeholder = &placeholder;
  return input;
}

// A tick box: an empty box, covered while on by a green box with a tick (the toggle's graphic).
eng::Toggle& TickBox(Object& parent, const std::string& name, Vec2 pos) {
  auto& box = ui::Panel(parent, name, pos, {52, 52}, Color::Rgb(0x546E7A), 10);
  auto& on = ui::Panel(box.object(), "On", {26, 26}, {52, 52}, kGreen, 10);
  on.raycastTarget = false;
  auto& tick = ui::Panel(on.object(), "Tick", {26, 26}, {36, 36}, Color::White());
  tick.sprite = MenuResources::Load("Menu/Tick");
  tick.raycastTarget = false;
  auto& t = box.object().AddComponent<eng::Toggle>();
  t.targetGraphic = &box;
  t.graphic = &on.object();
  on.object().SetActive(t.isOn());  // the toggle showed its state before it had a graphic
  return t;
}

}  // namespace

void BuildLoginScene(eng::Engine& e) {
  Object& canvasObj = e.CreateObject("Canvas");
  ui::MakeCanvas(canvasObj);

  // ------------------------------------------------------------- background and title
  Object& bg = ui::Fill(canvasObj, "Background");
  bg.AddComponent<eng::Image>(kBackground).raycastTarget = false;
  // The logo of the menu, smaller: the four seat colours round a white centre.
  Object& logo = ui::Box(canvasObj, "Logo", {360, 160}, {180, 180});
  logo.transform.localEulerAngles.z = 45;
  for (int s = 0; s < 4; ++s) {
    const Vec2 at{s == 0 || s == 1 ? 46.0f : 134.0f, s == 1 || s == 2 ? 46.0f : 134.0f};
    ui::Panel(logo, "Home" + std::to_string(s), at, {82, 82}, kSeatColors[s], 16).raycastTarget = false;
  }
  ui::Panel(logo, "Centre", {90, 90}, {58, 58}, Color::White(), 29).raycastTarget = false;
  auto& title = ui::Label(canvasObj, "Title", {360, 318}, {660, 80}, "Ludo Quorvel", 60, Color::White());
  title.SetBold(true);

  // ------------------------------------------------------------- the sign-in card
  auto& card = ui::Panel(canvasObj, "LoginCard", {360, 730}, {640, 700}, kCard, 28);
  Object& c = card.object();
  auto& heading = ui::Label(c, "Heading", {320, 56}, {580, 60}, L("login_title"), 38, kGold);
  heading.SetBold(true);
  heading.SetFitWidth(true);

  // Long enough for any address; the password field takes more than the rule allows, so the
  // rule can be explained rather than the typing silently stopped.
  auto& username = Field(c, "Username", {320, 146}, {580, 84}, L("login_email_hint"), 254);
  auto& errorEmail = LeftLabel(c, "TxtErrorEmail", {320, 212}, {570, 40}, "", 23, kError);
  errorEmail.SetFitWidth(true);
  auto& password = Field(c, "Password", {320, 290}, {580, 84}, L("login_password_hint"), 64);
  password.contentType = eng::InputContentType::Password;
  auto& errorPassword = LeftLabel(c, "TxtErrorPassword", {320, 356}, {570, 40}, "", 23, kError);
  errorPassword.SetFitWidth(true);

  auto& remember = TickBox(c, "RememberMe", {58, 424});
  auto& rememberLabel = LeftLabel(c, "RememberMeLabel", {326, 424}, {460, 52}, L("login_remember_me"), 28,
                                  Color::White());
  rememberLabel.SetFitWidth(true);

  auto& signIn = ui::TextButton(c, "ButtonMenuLogin", {320, 526}, {580, 96}, L("login_button"), kGreen, 38);
  // The social sign-in is not offered yet: the button is there, greyed, and does nothing.
  auto& fb = ui::TextButton(c, "ButtonFb", {320, 636}, {580, 76}, L("login_facebook"), Color::Rgb(0x3B5998), 28);
  fb.interactable = false;

  // ------------------------------------------------------------- guest and support
  auto& guest = ui::TextButton(canvasObj, "ButtonGuestLogin", {360, 1150}, {640, 92}, L("login_guest"),
                               Color::Rgb(0x1E88E5), 34);
  auto& contact = ui::TextButton(canvasObj, "ButtonContactUs", {360, 1238}, {360, 56}, L("login_contact_us"),
                                 kSlate, 24);

  // ------------------------------------------------------------- overlay and message
  Object& loader = Shade(canvasObj, "LoaderPanel");
  auto& spinner = ui::Panel(loader, "LoaderImage", {360, 640}, {120, 120}, kGold, 60);
  spinner.fillMethod = eng::FillMethod::Radial360;
  spinner.fillAmount = 0.75f;
  loader.SetActive(false);

  Object& response = Shade(canvasObj, "ResponsePopup");
  auto& rim = ui::Panel(response, "Rim", {360, 640}, {588, 368}, kGold, 28);
  rim.raycastTarget = false;
  auto& panel = ui::Panel(response, "Panel", {360, 640}, {580, 360}, Color::Rgb(0x22303C), 24);
  auto& message = ui::Label(panel.object(), "TextMessage", {290, 140}, {520, 200}, "", 30, Color::White());
  message.SetWrap(true);
  auto& ok = ui::TextButton(panel.object(), "ok", {290, 295}, {200, 76}, L("button_ok"), kGreen, 30);
  response.SetActive(false);

  // ------------------------------------------------------------- controller
  Object& loginObj = e.CreateObject("Login");
  loginObj.SetActive(false);
  auto& login = loginObj.AddComponent<Login>();
  login.ButtonMenuLogin = &signIn;
  login.ButtonGuestLogin = &guest;
  login.ButtonContactUs = &contact;
  login.ButtonFb = &fb;
  login.Username = &username;
  login.Password = &password;
  login.TxtErrorEmail = &errorEmail;
  login.TxtErrorPassword = &errorPassword;
  login.RememberMe = &remember;
  login.ResponsePopup = &response;
  login.TextMessage = &message;
  login.ResponsePopupOk = &ok;
  login.LoaderPanel = &loader;
  login.LoaderImage = &spinner.object();
  // Everything is wired: the controller wakes.
  loginObj.SetActive(true);
}

}  // namespace scenes
