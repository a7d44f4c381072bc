#include "scenes/MenuScene.h"

#include <string>

#include "board/ExitGameHandeller.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIRect.h"
#include "scenes/GamePlayPopups.h"
#include "scenes/Menu.h"
#include "scenes/MenuColorSetup.h"
#include "scenes/MenuResources.h"
#include "scenes/PopupRules.h"
#include "scenes/PopupVariationPlayOffline.h"
#include "scenes/SettingsScreens.h"
#include "scenes/StakePopup.h"
#include "scenes/UiKit.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

const Color kBackground = Color::Rgb(0x0F2233);
const Color kPopupBg = Color::Rgb(0x151A21);
const Color kShade{0, 0, 0, 0.6f};
const Color kGold = Color::Rgb(0xFFD54F);
const Color kGreen = Color::Rgb(0x43A047);
const Color kSlate = Color::Rgb(0x37474F);
const Color kField = Color::Rgb(0x263238);
constexpr Color kSeatColors[4] = {Color::Rgb(0xE53935), Color::Rgb(0xFDD835), Color::Rgb(0x43A047),
                                  Color::Rgb(0x1E88E5)};
constexpr const char* kColorNames[4] = {"Red", "Yellow", "Green", "Blue"};

std::string L(const char* key) { return eng::Loc().Get(key); }

// A full-screen shade that takes the pointer, so nothing under a popup can be pressed.
Object& Shade(Object& parent, const std::string& name) {
  Object& o = ui::Fill(parent, name);
  o.AddComponent<eng::Image>(kShade);
  return o;
}

eng::Image& Circle(Object& parent, const std::string& name, Vec2 pos, float d, Color c) {
  auto& img = ui::Panel(parent, name, pos, {d, d}, c, d / 2);
  img.raycastTarget = false;
  return img;
}

// An on/off switch: a grey track with its knob on the left, covered while on by a green track
// with the knob on the right (the toggle's graphic).
eng::Toggle& Switch(Object& parent, const std::string& name, Vec2 pos) {
  auto& track = ui::Panel(parent, name, pos, {112, 58}, Color::Rgb(0x546E7A), 29);
  Circle(track.object(), "KnobOff", {29, 29}, 46, Color::Rgb(0xECEFF1));
  auto& on = ui::Panel(track.object(), "On", {56, 29}, {112, 58}, kGreen, 29);
  on.raycastTarget = false;
  Circle(on.object(), "KnobOn", {83, 29}, 46, Color::White());
  auto& t = track.object().AddComponent<eng::Toggle>();
  t.targetGraphic = &track;
  t.graphic = &on.object();
  return t;
}

eng::Text& LeftLabel(Object& parent, const std::string& name, Vec2 pos, Vec2 size,
                     const std::string& text, float fontSize, Color color) {
  auto& t = ui::Label(parent, name, pos, size, text, fontSize, color);
  t.SetAlignment(eng::TextAlign::MiddleLeft);
  return t;
}

// The offline set-up popup: the seat count, a row per player with its pin (which opens the
// row's colour picker) and its name, the team-up and computer switches, Play and Close.
Object& BuildPlayOfflinePopup(Object& canvas) {
  Object& root = Shade(canvas, "ImagePopupVariationPlayOffline");
  root.SetActive(false);
  auto& frame = ui::Panel(root, "Panel", {360, 640}, {660, 1120}, kPopupBg, 28);
  Object& f = frame.object();
  auto& popup = root.AddComponent<PopupVariationPlayOffline>();
  popup.PopupPlayOffline = &root;

  ui::Label(f, "Title", {330, 62}, {520, 60}, L("offline_title"), 40, kGold).SetBold(true);
  popup.ButtonClosePopup = &ui::TextButton(f, "ButtonClosePopup", {606, 54}, {68, 68}, "X", kSlate, 32);

  // Seat count: an untick button and a tick image on the same spot for 2, 3 and 4 players.
  const char* countKeys[3] = {"offline_players_2", "offline_players_3", "offline_players_4"};
  for (int k = 0; k < 3; ++k) {
    const Vec2 at{118.0f + 212.0f * float(k), 160};
    const Vec2 size{196, 76};
    const std::string n = std::to_string(k + 2);
    auto& untick = ui::Panel(f, "ButtonPlayerUntick_" + n, at, size, kSlate, 22);
    auto& ub = untick.object().AddComponent<eng::Button>();
    ub.targetGraphic = &untick;
    Circle(untick.object(), "Ring", {34, 38}, 34, Color::Rgb(0xB0BEC5));
    Circle(untick.object(), "Hole", {34, 38}, 24, kSlate);
    LeftLabel(untick.object(), "Text", {126, 38}, {124, 60}, L(countKeys[k]), 25, Color::White());
    popup.ButtonPlayerUntick[size_t(k)] = &ub;

    auto& tick = ui::Panel(f, "ButtonPlayertick_" + n, at, size, kGreen, 22);
    tick.raycastTarget = false;
    Circle(tick.object(), "Disc", {34, 38}, 38, Color::White());
    auto& mark = ui::Panel(tick.object(), "Tick", {34, 38}, {32, 32}, kGreen);
    mark.sprite = MenuResources::Load("Menu/Tick");
    mark.raycastTarget = false;
    LeftLabel(tick.object(), "Text", {126, 38}, {124, 60}, L(countKeys[k]), 25, Color::White()).SetBold(true);
    tick.object().SetActive(false);
    popup.ButtonPlayertick[size_t(k)] = &tick.object();
  }

  // One row per player: pin and name; the colour picker opens over the name field.
  for (int row = 0; row < 4; ++row) {
    const std::string n = std::to_string(row + 1);
    const float y = 292.0f + 118.0f * float(row);
    Circle(f, "PinBack_" + n, {84, y}, 100, Color{1, 1, 1, 0.08f});
    auto& pin = ui::Panel(f, "ButtonPinPlayer_" + n, {84, y}, {84, 104}, Color::White());
    pin.preserveAspect = true;
    pin.sprite = MenuResources::Load(MenuResources::PinImagePath(row));
    auto& pb = pin.object().AddComponent<eng::Button>();
    pb.targetGraphic = &pin;
    popup.ButtonPinPlayers[size_t(row)] = &pb;

    auto& field = ui::Panel(f, "InputFieldPlayerName_" + n, {396, y}, {440, 84}, kField, 20);
    auto& input = field.object().AddComponent<eng::InputField>();
    input.targetGraphic = &field;
    // Long enough to type past the name rule, which Play then explains.
    input.characterLimit = 32;
    eng::Object& textArea = ui::Fill(field.object(), "TextArea");
    textArea.GetComponent<eng::UIRect>()->SetStretch({24, 0}, {24, 0});
    auto& placeholder = ui::Label(textArea, "Placeholder", {196, 42}, {392, 84}, "Player " + n, 30, Color::White());
    placeholder.SetAlignment(eng::TextAlign::MiddleLeft);
    auto& text = ui::Label(textArea, "Text", {196, 42}, {392, 84}, "", 30, Color::White());
    text.SetAlignment(eng::TextAlign::MiddleLeft);
    input.textComponent = &text;
    input.placeholder = &placeholder;
    // A seat the computer plays: the mark sits in the field, at the end away from the name.
    auto& cpu = ui::Panel(field.object(), "ComputerSeat", {366, 42}, {128, 44}, Color::Rgb(0x546E7A), 22);
    cpu.raycastTarget = false;
    ui::Label(cpu.object(), "Text", {64, 22}, {120, 44}, L("offline_computer_seat"), 22, Color::White()).SetBold(true);
    cpu.object().SetActive(false);
    popup.ComputerSeatMarks[size_t(row)] = &cpu.object();
    // The name rule, said at the field as soon as its name breaks it.
    auto& rule = LeftLabel(f, "NameTooLong_" + n, {396, y + 58}, {440, 30}, L("offline_name_too_long"), 20,
                           Color::Rgb(0xFF8A80));
    rule.object().SetActive(false);
    popup.TextNameTooLong[size_t(row)] = &rule;
    popup.InputFieldPlayerNames[size_t(row)] = &input;
    popup.PlaceHolderPlayerNames[size_t(row)] = &placeholder;
    popup.TextPlayerNames[size_t(row)] = &text;

    auto& colors = ui::Panel(f, "PanelColorsToSelect_" + n, {396, y}, {440, 92}, Color::Rgb(0x11171C), 22);
    colors.object().SetActive(false);
    auto& picker = colors.object().AddComponent<MenuColorSetup>();
    picker.SelectedPlayerIndex = row;
    eng::Ref<eng::Button>* slots[4] = {&picker.ButtonRedColor, &picker.ButtonYellowColor, &picker.ButtonGreenColor,
                              &picker.ButtonBlueColor};
    for (int c = 0; c < 4; ++c) {
      auto& ring = ui::Panel(colors.object(), std::string("Button") + kColorNames[c] + "Color",
                             {65.0f + 103.0f * float(c), 46}, {72, 72}, Color::White(), 36);
      Circle(ring.object(), "Swatch", {36, 36}, 62, kSeatColors[c]);
      auto& b = ring.object().AddComponent<eng::Button>();
      b.targetGraphic = &ring;
      *slots[c] = &b;
    }
    popup.PanelColorsToSelect[size_t(row)] = &colors.object();
  }

  // The variant: Classic, Quick or Master, the chosen one lit.
  LeftLabel(f, "LabelVariant", {115, 750}, {150, 50}, L("offline_variant"), 28, Color::White());
  for (size_t k = 0; k < PopupVariationPlayOffline::Modes().size(); ++k) {
    const std::string& mode = PopupVariationPlayOffline::Modes()[k];
    popup.ButtonModes[k] = &ui::TextButton(f, "ButtonMode_" + mode, {246.0f + 150.0f * float(k), 750}, {140, 62},
                                           L(PopupVariationPlayOffline::ModeTextKey(mode).c_str()), kSlate, 26);
  }

  // Team-up and the computer opponent.
  LeftLabel(f, "LabelTeamUp", {270, 838}, {460, 50}, L("offline_team_up"), 30, Color::White());
  popup.ToggleTeamUp = &Switch(f, "ToggleTeamUp", {566, 838});
  LeftLabel(f, "LabelPlayWithComputer", {270, 912}, {460, 50}, L("offline_computer"), 30, Color::White());
  // Under the switch as well as the label: the hint is longer than the label in some languages.
  LeftLabel(f, "HintPlayWithComputer", {330, 968}, {580, 36}, L("offline_computer_hint"), 22,
            Color{1, 1, 1, 0.65f});
  popup.TogglePlayWithComputer = &Switch(f, "TogglePlayWithComputer", {566, 924});

  popup.ButtonPlay = &ui::TextButton(f, "ButtonPlay", {330, 1050}, {380, 96}, L("offline_play"), kGreen, 42);
  return root;
}

// A public-match stake popup: its title, the list of the server's stakes (each entry a button
// with the stake, the players waiting and a dot while anyone waits) and Close.
Object& BuildStakePopup(Object& canvas, Object& templates, const std::string& name, const std::string& title,
                        StakePopup::Kind kind) {
  Object& root = Shade(canvas, name);
  root.SetActive(false);
  auto& frame = ui::Panel(root, "Panel", {360, 640}, {620, 860}, kPopupBg, 28);
  Object& f = frame.object();
  // Clear of the close button, on two lines when a language needs them.
  auto& heading = ui::Label(f, "Title", {270, 62}, {450, 80}, title, 30, kGold);
  heading.SetBold(true);
  heading.SetWrap(true);
  auto& close = ui::TextButton(f, "ButtonClosePopup", {566, 54}, {68, 68}, "X", kSlate, 32);
  ui::Label(f, "Hint", {310, 134}, {560, 40}, L("stake_hint"), 24, Color{1, 1, 1, 0.7f});

  auto& viewport = ui::Panel(f, "BetAmountScroller", {310, 500}, {560, 640}, Color{0, 0, 0, 0.2f}, 18);
  Object& content = ui::Fill(viewport.object(), "Content");
  auto& list = viewport.object().AddComponent<eng::ScrollList>();
  list.content = &content;
  list.spacing = 12;
  list.padding = 12;
  // One stake: the amount on the left, the waiting players on the right.
  auto& entry = ui::Panel(templates, "BetAmountOption_" + name, {280, 50}, {520, 100}, kGreen, 22);
  auto& eb = entry.object().AddComponent<eng::Button>();
  eb.targetGraphic = &entry;
  auto& coin = ui::Panel(entry.object(), "Coin", {50, 50}, {48, 48}, kGold, 24);
  coin.raycastTarget = false;
  LeftLabel(entry.object(), "BetAmount", {200, 50}, {200, 70}, "", 38, Color::White()).SetBold(true);
  auto& blink = ui::Panel(entry.object(), "OnlinePlayerBlink", {380, 50}, {18, 18}, Color::Rgb(0x76FF03), 9);
  blink.raycastTarget = false;
  LeftLabel(entry.object(), "OnlinePlayerCount", {450, 50}, {100, 60}, "0P", 30, Color::White());
  list.itemTemplate = &entry.object();

  auto& popup = root.AddComponent<StakePopup>();
  popup.kind = kind;
  popup.BetAmountScroller = &list;
  popup.ButtonClosePopup = &close;
  return root;
}

// Shown to a user who started offline when an online entry is pressed.
Object& BuildGoOnlinePopup(Object& canvas, eng::Ref<eng::Button>& goOnline) {
  Object& root = Shade(canvas, "GoOnlinePopup");
  auto& panel = ui::Panel(root, "Panel", {360, 640}, {580, 400}, kPopupBg, 24);
  auto& text = ui::Label(panel.object(), "Text", {290, 140}, {520, 180}, L("menu_go_online_text"), 30, Color::White());
  text.SetWrap(true);
  goOnline = &ui::TextButton(panel.object(), "GoOnlineButton", {190, 320}, {240, 80}, L("menu_go_online"), kGreen, 30);
  auto& close = ui::TextButton(panel.object(), "ButtonClose", {420, 320}, {180, 80}, L("button_close"), kSlate, 30);
  close.onClick.AddListener([r = &root] { r->SetActive(false); });
  root.SetActive(false);
  return root;
}

}  // namespace

void BuildMenuScene(eng::Engine& e) {
  Object& canvasObj = e.CreateObject("Canvas");
  ui::MakeCanvas(canvasObj);

  // ------------------------------------------------------------- background and title
  Object& bg = ui::Fill(canvasObj, "Background");
  bg.AddComponent<eng::Image>(kBackground).raycastTarget = false;
  // A glow behind the logo.
  Circle(canvasObj, "Glow", {360, 250}, 380, Color{1, 1, 1, 0.04f});
  Circle(canvasObj, "Glow2", {360, 250}, 290, Color{1, 1, 1, 0.05f});
  // The logo: the four seat colours as the board's home areas round a white centre.
  Object& logo = ui::Box(canvasObj, "Logo", {360, 250}, {260, 260});
  logo.transform.localEulerAngles.z = 45;
  for (int s = 0; s < 4; ++s) {
    const Vec2 at{s == 0 || s == 1 ? 67.0f : 193.0f, s == 1 || s == 2 ? 67.0f : 193.0f};
    ui::Panel(logo, std::string("Home") + kColorNames[s], at, {118, 118}, kSeatColors[s], 22).raycastTarget = false;
  }
  Circle(logo, "Centre", {130, 130}, 84, Color::White());
  auto& title = ui::Label(canvasObj, "Title", {360, 450}, {660, 90}, "Ludo Quorvel", 68, Color::White());
  title.SetBold(true);
  ui::Label(canvasObj, "Tagline", {360, 512}, {660, 50}, L("menu_tagline"), 28, Color{1, 1, 1, 0.7f});

  // ------------------------------------------------------------- top bar
  // The user's gold, kept up to date by the profile refresh.
  auto& goldBack = ui::Panel(canvasObj, "Gold", {590, 56}, {220, 64}, Color{0, 0, 0, 0.35f}, 32);
  Circle(goldBack.object(), "Coin", {36, 32}, 44, kGold);
  auto& gold = LeftLabel(goldBack.object(), "TextGold", {142, 32}, {150, 56}, "", 30, kGold);
  gold.SetBold(true);

  // ------------------------------------------------------------- menu buttons
  // The online entries, then the offline one; the small buttons share the bottom row.
  Object& buttons = ui::Box(canvasObj, "MenuButtons", {360, 905}, {600, 700});
  const Color kOnline = Color::Rgb(0x1E88E5);
  auto& oneOnOne = ui::TextButton(buttons, "Button1on1", {300, 50}, {540, 92}, L("menu_1on1_classic"), kOnline, 36);
  auto& oneGoty = ui::TextButton(buttons, "ButtonOneGoty", {300, 156}, {540, 92}, L("menu_1on1_quick"), kOnline, 36);
  auto& fourPlayers = ui::TextButton(buttons, "Button4Players", {300, 262}, {540, 92}, L("menu_four_player"), kOnline, 36);
  auto& privateTable = ui::TextButton(buttons, "ButtonPrivateTable", {300, 368}, {540, 92}, L("menu_private_table"),
                                      Color::Rgb(0x8E24AA), 36);
  auto& playOffline = ui::TextButton(buttons, "ButtonPlayOffline", {300, 480}, {540, 104}, L("menu_play_offline"),
                                     kGreen, 40);
  auto& deposit = ui::TextButton(buttons, "ButtonCashDeposit", {75, 630}, {136, 76}, L("menu_deposit"), kSlate, 24);
  auto& draw = ui::TextButton(buttons, "ButtonCashDraw", {225, 630}, {136, 76}, L("menu_withdraw"), kSlate, 24);
  auto& share = ui::TextButton(buttons, "ButtonShare", {375, 630}, {136, 76}, L("menu_share"), kSlate, 24);
  auto& rulesButton = ui::TextButton(buttons, "ButtonRules", {525, 630}, {136, 76}, L("menu_rules"),
                                     Color::Rgb(0xF9A825), 24);

  // ------------------------------------------------------------- popups
  Object& offline = BuildPlayOfflinePopup(canvasObj);
  Object& templates = e.CreateObject("Templates");
  templates.SetActive(false);
  Object& stake1On1 = BuildStakePopup(canvasObj, templates, "ImagePopupVariation1On1", L("stake_title_1on1_classic"),
                                      StakePopup::Kind::OneOnOneClassic);
  Object& stakeGoty = BuildStakePopup(canvasObj, templates, "ImagePopupVariationOneGoty", L("stake_title_1on1_quick"),
                                      StakePopup::Kind::OneOnOneQuick);
  Object& stake4 = BuildStakePopup(canvasObj, templates, "ImagePopupVariation4Players", L("stake_title_four_player"),
                                   StakePopup::Kind::FourPlayers);
  eng::Ref<eng::Button> goOnlineButton;
  Object& goOnline = BuildGoOnlinePopup(canvasObj, goOnlineButton);

  Object& loader = Shade(canvasObj, "LoaderPanel");
  auto& spinner = ui::Panel(loader, "LoaderImage", {360, 640}, {120, 120}, kGold, 60);
  spinner.fillMethod = eng::FillMethod::Radial360;
  spinner.fillAmount = 0.75f;
  loader.SetActive(false);

  Object& response = Shade(canvasObj, "ResponsePopup");
  // A gold rim sets the message apart from the popup under it.
  auto& respRim = ui::Panel(response, "Rim", {360, 640}, {588, 368}, kGold, 28);
  respRim.raycastTarget = false;
  auto& respPanel = ui::Panel(response, "Panel", {360, 640}, {580, 360}, Color::Rgb(0x22303C), 24);
  auto& message = ui::Label(respPanel.object(), "TextMessage", {290, 140}, {520, 200}, "", 30, Color::White());
  message.SetWrap(true);
  auto& ok = ui::TextButton(respPanel.object(), "ok", {290, 295}, {200, 76}, L("button_ok"), kGreen, 30);
  response.SetActive(false);

  Object& rulesTemplate = BuildPopupRules(templates);

  // ------------------------------------------------------------- controllers
  Object& exitObj = BuildExitGameHandeller(e, templates);
  auto* exit = exitObj.GetComponent<ExitGameHandeller>();
  exit->RulesPopup = &rulesTemplate;
  for (Object* popup : {&stake1On1, &stake4, &offline, &stakeGoty}) exit->MenuStakePopups.push_back(popup);

  Object& menuObj = e.CreateObject("Menu");
  menuObj.SetActive(false);
  auto& menu = menuObj.AddComponent<Menu>();
  menu.ImagePopupVariation1On1 = &stake1On1;
  menu.ImagePopupVariationOneGoty = &stakeGoty;
  menu.ImagePopupVariation4Players = &stake4;
  menu.ImagePopupVariationPlayOffline = &offline;
  menu.GoOnlinePopup = &goOnline;
  menu.GoOnlineButton = goOnlineButton;
  menu.Button1on1 = &oneOnOne;
  menu.ButtonOneGoty = &oneGoty;
  menu.Button4Players = &fourPlayers;
  menu.ButtonPrivateTable = &privateTable;
  menu.ButtonCashDeposit = &deposit;
  menu.ButtonCashDraw = &draw;
  menu.ButtonShare = &share;
  menu.TextGold = &gold;
  menu.ResponsePopup = &response;
  menu.TextMessage = &message;
  menu.ResponsePopupOk = &ok;
  menu.LoaderPanel = &loader;
  menu.LoaderImage = &spinner.object();
  menu.Rules_Popup = &rulesTemplate;
  menu.Canvas = &canvasObj;
  menu.ButtonPlayOffline = &playOffline;
  menu.ButtonRules = &rulesButton;
  // Everything is wired: the menu wakes.
  menuObj.SetActive(true);

  // ------------------------------------------------------------- info panel and settings
  // The info button and its panel (settings, exit), drawn over the menu's buttons and under
  // its popups.
  BuildMenuInfoPanel(canvasObj, templates, buttons);
}

}  // namespace scenes
