#include "scenes/MenuScene.h"

#include <string>

#include "board/ExitGameHandeller.h"
#include "common/Utility.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UIRect.h"
#include "scenes/ButtonsAniamtion.h"
#include "scenes/GamePlayPopups.h"
#include "scenes/Menu.h"
#include "scenes/MenuBtnAnimation2.h"
#include "scenes/MenuBtnanimation.h"
#include "scenes/MenuColorSetup.h"
#include "scenes/MenuLayout.h"
#include "scenes/MenuResources.h"
#include "scenes/Palette.h"
#include "scenes/PlayerSearchingScript.h"
#include "scenes/PopupRules.h"
#include "scenes/PopupVariationPlayOffline.h"
#include "scenes/RotateBg.h"
#include "scenes/SettingsScreens.h"
#include "scenes/StakePopup.h"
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
constexpr const char* kColorNames[4] = {"Red", "Yellow", "Green", "Blue"};

using ui::L;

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
  auto& frame = ui::Panel(root, "Panel", {360, 640}, {660, 1120}, kCard, 28);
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
    auto& placeholder = ui::Label(textArea, "Placeholder", {196, 42}, {392, 84}, Utility::DefaultPlayerName(row), 30, Color::White());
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
  popup.ToggleTeamUp = &ui::Switch(f, "ToggleTeamUp", {566, 838});
  LeftLabel(f, "LabelPlayWithComputer", {270, 912}, {460, 50}, L("offline_computer"), 30, Color::White());
  // Under the switch as well as the label: the hint is longer than the label in some languages.
  LeftLabel(f, "HintPlayWithComputer", {330, 968}, {580, 36}, L("offline_computer_hint"), 22,
            Color{1, 1, 1, 0.65f});
  popup.TogglePlayWithComputer = &ui::Switch(f, "TogglePlayWithComputer", {566, 924});

  popup.ButtonPlay = &ui::TextButton(f, "ButtonPlay", {330, 1050}, {380, 96}, L("offline_play"), kGreen, 42);
  return root;
}

// A public-match stake popup: its title, the list of the server's stakes (each entry a button
// with the stake, the players waiting and a dot while anyone waits), a note while the list is
// empty, and Close. Taller in a tall window, shorter (a scrolling list) in a wide one.
Object& BuildStakePopup(Object& canvas, Object& templates, MenuLayout& layout, const std::string& name,
                        const std::string& title, StakePopup::Kind kind) {
  Object& root = Shade(canvas, name);
  root.SetActive(false);
  auto& frame = ui::Panel(root, "Panel", {360, 640}, {620, 860}, kCard, 28);
  layout.Add(frame.object(), {360, 640}, {620, 860}, {640, 360}, {620, 690});
  Object& f = frame.object();
  auto& rim = ui::Panel(f, "Rim", {310, 4}, {560, 6}, kGold, 3);
  rim.raycastTarget = false;
  // Clear of the close button, on two lines when a language needs them.
  auto& heading = ui::Label(f, "Title", {270, 62}, {450, 80}, title, 32, kGold);
  heading.SetBold(true);
  heading.SetWrap(true);
  auto& close = ui::TextButton(f, "ButtonClosePopup", {566, 54}, {76, 76}, "X", kSlate, 34);
  ui::Label(f, "Hint", {310, 134}, {560, 40}, L("stake_hint"), 24, Color{1, 1, 1, 0.7f});

  auto& viewport = ui::Panel(f, "BetAmountScroller", {310, 500}, {560, 640}, Color{0, 0, 0, 0.25f}, 18);
  layout.Add(viewport.object(), {310, 500}, {560, 640}, {310, 420}, {560, 480});
  Object& content = ui::Fill(viewport.object(), "Content");
  auto& list = viewport.object().AddComponent<eng::ScrollList>();
  list.content = &content;
  list.spacing = 12;
  list.padding = 14;
  auto& note = ui::Label(viewport.object(), "EmptyNote", {280, 120}, {480, 160}, "", 28, Color{1, 1, 1, 0.8f});
  note.SetWrap(true);
  note.object().SetActive(false);
  // One stake: a coin and the amount on the left, the waiting players on the right.
  // 96 tall with 12 between: a wide window's list shows four and a part of the fifth, which
  // tells that the list scrolls.
  auto& entry = ui::Panel(templates, "BetAmountOption_" + name, {266, 48}, {532, 96}, kGreen, 24);
  auto& eb = entry.object().AddComponent<eng::Button>();
  eb.targetGraphic = &entry;
  auto& coin = ui::Panel(entry.object(), "Coin", {52, 48}, {56, 56}, Color::White());
  coin.sprite = MenuResources::Load("Menu/Coin");
  coin.raycastTarget = false;
  LeftLabel(entry.object(), "BetAmount", {210, 48}, {210, 72}, "", 40, Color::White()).SetBold(true);
  auto& waiting = ui::Panel(entry.object(), "Waiting", {436, 48}, {160, 64}, Color{0, 0, 0, 0.25f}, 32);
  waiting.raycastTarget = false;
  auto& blink = ui::Panel(waiting.object(), "OnlinePlayerBlink", {30, 32}, {20, 20}, Color::Rgb(0x76FF03), 10);
  blink.raycastTarget = false;
  LeftLabel(waiting.object(), "OnlinePlayerCount", {100, 32}, {100, 56}, "0P", 32, Color::White()).SetBold(true);
  list.itemTemplate = &entry.object();

  auto& popup = root.AddComponent<StakePopup>();
  popup.kind = kind;
  popup.BetAmountScroller = &list;
  popup.ButtonClosePopup = &close;
  popup.EmptyNote = &note;
  return root;
}

// A big entry of the menu: a coloured tile with a row of pins (how many play) over its label.
eng::Button& Tile(Object& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& label, Color color,
                  int pins, float delay) {
  auto& img = ui::Panel(parent, name, pos, size, color, 30);
  auto& b = img.object().AddComponent<eng::Button>();
  b.targetGraphic = &img;
  // A lighter band at the top gives the tile some depth.
  auto& band = ui::Panel(img.object(), "Shine", {size.x / 2, 26}, {size.x - 24, 30}, Color{1, 1, 1, 0.12f}, 15);
  band.raycastTarget = false;
  const float pinW = 44, gap = 6;
  const float rowW = float(pins) * pinW + float(pins - 1) * gap;
  for (int k = 0; k < pins; ++k) {
    auto& pin = ui::Panel(img.object(), "Pin" + std::to_string(k),
                          {size.x / 2 - rowW / 2 + pinW / 2 + float(k) * (pinW + gap), size.y * 0.36f}, {pinW, 58},
                          Color::White());
    pin.sprite = MenuResources::Load(MenuResources::PinImagePath(pins == 2 ? k * 2 : k));
    pin.preserveAspect = true;
    pin.raycastTarget = false;
  }
  auto& t = ui::Label(img.object(), "Text", {size.x / 2, size.y * 0.76f}, {size.x - 24, size.y * 0.4f}, label, 34,
                      Color::White());
  t.SetBold(true);
  t.SetFitWidth(true);
  if (pins == 0) {
    // A table joined by its code: the code chip instead of pins.
    auto& chip = ui::Panel(img.object(), "Code", {size.x / 2, size.y * 0.36f}, {150, 54}, Color{0, 0, 0, 0.3f}, 27);
    chip.raycastTarget = false;
    ui::Label(chip.object(), "Text", {75, 27}, {140, 50}, "# 1234", 30, kGold).SetBold(true);
  }
  img.object().AddComponent<ButtonsAniamtion>().delay = delay;
  return b;
}

// Shown to a user who started offline when an online entry is pressed.
Object& BuildGoOnlinePopup(Object& canvas, eng::Ref<eng::Button>& goOnline) {
  Object& root = Shade(canvas, "GoOnlinePopup");
  auto& panel = ui::Panel(root, "Panel", {360, 640}, {580, 400}, kCard, 24);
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
  // The page (background, profile, logo, entries) and the stake popups live on a canvas that
  // takes the window's shape; the offline set-up, go-online and rules popups keep the portrait
  // canvas they are drawn for; the message popup and the busy overlay take the window's shape
  // on a canvas above both.
  Object& pageObj = e.CreateObject("MenuCanvas");
  auto& pageCanvas = ui::MakeCanvas(pageObj, 0);
  Object& canvasObj = e.CreateObject("Canvas");
  ui::MakeCanvas(canvasObj, 1);
  Object& overlayObj = e.CreateObject("MenuOverlayCanvas");
  auto& overlayCanvas = ui::MakeCanvas(overlayObj, 2);
  auto& layout = pageObj.AddComponent<MenuLayout>();
  std::vector<eng::Ref<eng::Behaviour>> pageMotion;
  layout.canvases = {&pageCanvas, &overlayCanvas};

  // ------------------------------------------------------------- background and title
  Object& bg = ui::Fill(pageObj, "Background");
  bg.AddComponent<eng::Image>(kBackground).raycastTarget = false;
  // Light rays behind the logo, and a glow. They stand still: a page that keeps turning would be
  // redrawn every frame for as long as the menu is open.
  auto& rays = ui::Panel(pageObj, "Rays", {360, 330}, {700, 700}, Color{1, 0.85f, 0.4f, 0.16f});
  rays.sprite = MenuResources::Load("Menu/Rays");
  rays.raycastTarget = false;
  layout.Add(rays.object(), {360, 310}, {330, 300}, {700, 700});
  auto& glow = Circle(pageObj, "Glow", {360, 330}, 300, Color{1, 1, 1, 0.05f});
  layout.Add(glow.object(), {360, 310}, {330, 300}, {300, 300});
  // Two pins swinging either side of the logo, in opposite directions, passing behind it.
  for (int k = 0; k < 2; ++k) {
    Object& holder = ui::Box(pageObj, k == 0 ? "PinSwingLeft" : "PinSwingRight", {0, 0}, {72, 92});
    auto& pin = ui::Panel(holder, "Pin", {36, 46}, {72, 92}, Color::White());
    pin.sprite = MenuResources::Load(MenuResources::PinImagePath(k == 0 ? 0 : 3));
    pin.preserveAspect = true;
    pin.raycastTarget = false;
    MenuBtnanimation& swing = k == 0 ? pin.object().AddComponent<MenuBtnanimation>()
                                     : pin.object().AddComponent<MenuBtnAnimation2>();
    // Two swings each time the page comes into view, then rest: the page is then still and
    // costs no drawing.
    swing.cycles = 2;
    pageMotion.push_back(&swing);
    layout.Add(holder, {k == 0 ? 150.0f : 570.0f, 200}, {k == 0 ? 140.0f : 520.0f, 150}, {72, 92});
  }
  // The logo: the four seat colours as the board's home areas round a white centre.
  Object& logo = ui::Box(pageObj, "Logo", {360, 330}, {240, 240});
  logo.transform.localEulerAngles.z = 45;
  for (int s = 0; s < 4; ++s) {
    const Vec2 at{s == 0 || s == 1 ? 62.0f : 178.0f, s == 1 || s == 2 ? 62.0f : 178.0f};
    ui::Panel(logo, std::string("Home") + kColorNames[s], at, {108, 108}, kSeatColors[s], 20).raycastTarget = false;
  }
  Circle(logo, "Centre", {120, 120}, 78, Color::White());
  layout.Add(logo, {360, 310}, {330, 300}, {240, 240});
  auto& title = ui::Label(pageObj, "Title", {360, 540}, {660, 90}, "Ludo Quorvel", 68, Color::White());
  title.SetBold(true);
  layout.Add(title.object(), {360, 505}, {330, 525}, {620, 90});
  auto& tagline = ui::Label(pageObj, "Tagline", {360, 600}, {660, 50}, L("menu_tagline"), 28, Color{1, 1, 1, 0.7f});
  layout.Add(tagline.object(), {360, 563}, {330, 585}, {620, 50});

  // ------------------------------------------------------------- profile area and top bar
  // The user's picture (or the first letter of the name), name and gold, kept up to date by the
  // profile refresh; the info button at the far side.
  auto& profile = ui::Panel(pageObj, "Profile", {0, 0}, {330, 100}, Color{0, 0, 0, 0.35f}, 50);
  layout.Add(profile.object(), {185, 70}, {205, 60}, {330, 100}, MenuLayout::Dock::Top);
  auto& avatarRing = Circle(profile.object(), "AvatarRing", {50, 50}, 88, kGold);
  auto& avatar = Circle(avatarRing.object(), "AvatarBack", {44, 44}, 80, Color::Rgb(0x1E88E5));
  auto& initial = ui::Label(avatar.object(), "TextUserInitial", {40, 40}, {80, 80}, "", 40, Color::White());
  initial.SetBold(true);
  auto& picture = Circle(avatar.object(), "ImageUserPicture", {40, 40}, 80, Color::White());
  picture.preserveAspect = true;
  picture.object().SetActive(false);
  auto& name = LeftLabel(profile.object(), "TextUserName", {210, 50}, {220, 50}, "", 30, Color::White());
  name.SetBold(true);
  name.SetFitWidth(true);
  auto& goldBack = ui::Panel(pageObj, "Gold", {0, 0}, {220, 72}, Color{0, 0, 0, 0.35f}, 36);
  layout.Add(goldBack.object(), {490, 70}, {1000, 60}, {220, 72}, MenuLayout::Dock::Top);
  Object& coinHolder = ui::Box(goldBack.object(), "CoinHolder", {38, 36}, {52, 52});
  auto& coin = ui::Panel(coinHolder, "Coin", {26, 26}, {52, 52}, Color::White());
  coin.sprite = MenuResources::Load("Menu/Coin");
  coin.raycastTarget = false;
  auto& gold = LeftLabel(goldBack.object(), "TextGold", {140, 36}, {150, 60}, "", 32, kGold);
  gold.SetBold(true);
  gold.SetFitWidth(true);
  auto& info = ui::TextButton(pageObj, "ButtonInfo", {0, 0}, {88, 88}, "i", Color::Rgb(0x37474F), 44);
  info.object().GetComponent<eng::Image>()->cornerRadius = 44;
  layout.Add(info.object(), {656, 70}, {1216, 60}, {88, 88}, MenuLayout::Dock::Top);

  // ------------------------------------------------------------- menu buttons
  // Four large tiles for the online games, the offline entry under them, and the small
  // buttons in their own row.
  Object& buttons = ui::Box(pageObj, "MenuButtons", {360, 920}, {660, 540});
  layout.Add(buttons, {360, 900}, {940, 380}, {660, 540});
  const Color kOnline = Color::Rgb(0x1E88E5);
  auto& oneOnOne = Tile(buttons, "Button1on1", {162, 90}, {324, 180}, L("menu_1on1_classic"), kOnline, 2, 0.0f);
  auto& oneGoty = Tile(buttons, "ButtonOneGoty", {498, 90}, {324, 180}, L("menu_1on1_quick"), Color::Rgb(0xE65100), 2,
                       0.1f);
  auto& fourPlayers = Tile(buttons, "Button4Players", {162, 282}, {324, 180}, L("menu_four_player"),
                           Color::Rgb(0xC62828), 4, 0.2f);
  auto& privateTable = Tile(buttons, "ButtonPrivateTable", {498, 282}, {324, 180}, L("menu_private_table"),
                            Color::Rgb(0x6A1B9A), 0, 0.3f);
  auto& playOffline = ui::TextButton(buttons, "ButtonPlayOffline", {330, 460}, {660, 116}, L("menu_play_offline"),
                                     kGreen, 42);
  playOffline.object().AddComponent<ButtonsAniamtion>().delay = 0.4f;
  Object& smalls = ui::Box(pageObj, "SmallButtons", {360, 1210}, {660, 84});
  layout.Add(smalls, {360, 1225}, {305, 665}, {600, 84}, MenuLayout::Dock::Bottom);
  auto& deposit = ui::TextButton(smalls, "ButtonCashDeposit", {72, 42}, {140, 80}, L("menu_deposit"), kSlate, 26);
  auto& draw = ui::TextButton(smalls, "ButtonCashDraw", {224, 42}, {140, 80}, L("menu_withdraw"), kSlate, 26);
  auto& share = ui::TextButton(smalls, "ButtonShare", {376, 42}, {140, 80}, L("menu_share"), kSlate, 26);
  auto& rulesButton = ui::TextButton(smalls, "ButtonRules", {528, 42}, {140, 80}, L("menu_rules"),
                                     Color::Rgb(0xF9A825), 26);
  // Labels shrink rather than spill out of the small buttons in a language with longer words.
  for (eng::Button* b : {&deposit, &draw, &share, &rulesButton, &playOffline})
    if (Object* label = b->object().Find("Text"))
      if (auto* t = label->GetComponent<eng::Text>()) t->SetFitWidth(true);

  // ------------------------------------------------------------- popups
  Object& offline = BuildPlayOfflinePopup(canvasObj);
  Object& templates = e.CreateObject("Templates");
  templates.SetActive(false);
  Object& stake1On1 = BuildStakePopup(pageObj, templates, layout, "ImagePopupVariation1On1",
                                      L("stake_title_1on1_classic"), StakePopup::Kind::OneOnOneClassic);
  Object& stakeGoty = BuildStakePopup(pageObj, templates, layout, "ImagePopupVariationOneGoty",
                                      L("stake_title_1on1_quick"), StakePopup::Kind::OneOnOneQuick);
  Object& stake4 = BuildStakePopup(pageObj, templates, layout, "ImagePopupVariation4Players",
                                   L("stake_title_four_player"), StakePopup::Kind::FourPlayers);
  eng::Ref<eng::Button> goOnlineButton;
  Object& goOnline = BuildGoOnlinePopup(canvasObj, goOnlineButton);

  // The busy overlay: a turning spinner, and while matchmaking searches the searching
  // indicator under it (its sound plays while it shows).
  Object& loader = Shade(overlayObj, "LoaderPanel");
  Object& loaderCentre = ui::Box(loader, "Centre", {0, 0}, {560, 420});
  layout.Add(loaderCentre, {360, 640}, {640, 360}, {560, 420});
  // While matchmaking searches: light rays turning behind the spinner and the searching text
  // under it (the wait is the time for motion; the sound plays while it shows).
  Object& searching = ui::Box(loaderCentre, "SearchingIndicator", {280, 210}, {560, 420});
  auto& searchRays = ui::Panel(searching, "SearchingRays", {280, 150}, {420, 420}, Color{1, 0.85f, 0.4f, 0.22f});
  searchRays.sprite = MenuResources::Load("Menu/Rays");
  searchRays.raycastTarget = false;
  searchRays.object().AddComponent<RotateBg>();
  // On a dark band of its own, so it reads over whatever the overlay dims.
  auto& band = ui::Panel(searching, "Band", {280, 320}, {560, 84}, Color{0.05f, 0.07f, 0.1f, 0.85f}, 42);
  band.raycastTarget = false;
  auto& searchingText = ui::Label(searching, "Text", {280, 320}, {540, 80}, L("menu_searching"), 34, Color::White());
  searchingText.SetBold(true);
  searchingText.SetFitWidth(true);
  searching.AddComponent<PlayerSearchingScript>();
  searching.SetActive(false);
  auto& spinner = ui::Panel(loaderCentre, "LoaderImage", {280, 150}, {120, 120}, kGold, 60);
  spinner.fillMethod = eng::FillMethod::Radial360;
  spinner.fillAmount = 0.75f;
  loader.SetActive(false);

  Object& response = Shade(overlayObj, "ResponsePopup");
  Object& responseCentre = ui::Box(response, "Centre", {0, 0}, {588, 368});
  layout.Add(responseCentre, {360, 640}, {640, 360}, {588, 368});
  // A gold rim sets the message apart from the popup under it.
  auto& respRim = ui::Panel(responseCentre, "Rim", {294, 184}, {588, 368}, kGold, 28);
  respRim.raycastTarget = false;
  auto& respPanel = ui::Panel(responseCentre, "Panel", {294, 184}, {580, 360}, Color::Rgb(0x22303C), 24);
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
  menu.TextUserName = &name;
  menu.TextUserInitial = &initial;
  menu.ImageUserPicture = &picture;
  menu.SearchingIndicator = &searching;
  menu.ButtonInfo = &info;
  menu.PageMotion = pageMotion;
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
  // The panel (settings, exit) that the info button opens, over the menu's page.
  menu.InfoPanel = &BuildMenuInfoPanel(canvasObj, templates);
}

}  // namespace scenes
