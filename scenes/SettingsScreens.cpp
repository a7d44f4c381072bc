/*
 * Builds the settings popups and the menu's info panel as object trees, then hands the finished
 * controls to the components that run them. BuildMenuInfoPanel calls BuildSettingPopupTemplate
 * once for each variant and gives both templates to its handler. Positions are the centres of
 * boxes, measured from the parent's top left corner, so moving a parent moves its whole content.
 */
#include "scenes/SettingsScreens.h"

#include <string>

#include "board/BackKeyPopup.h"
#include "engine/Localization.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "scenes/Menu_PopupHandeller.h"
#include "scenes/Palette.h"
#include "scenes/PopupSettings.h"
#include "scenes/SettingPopupHandeller.h"
#include "scenes/UiKit.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;
using eng::Vec2;

using palette::kCard;
using palette::kShade;
using palette::kGold;
using palette::kSlate;
using palette::kField;
using palette::kBlue;  // links

using ui::L;

// The caption at the left of a settings row. Centred at 210 and 320 wide, its box starts at x 50,
// so the left-aligned captions of all rows line up.
eng::Text& RowLabel(Object& parent, const std::string& name, float y, const char* key) {
  auto& t = ui::Label(parent, name, {210, y}, {320, 64}, L(key), 32, Color::White());
  t.SetAlignment(eng::TextAlign::MiddleLeft);
  t.SetFitWidth(true);
  return t;
}

// Builds the closed box of the language list with its caption and arrow, and sets the look of the
// list that opens from it.
eng::Dropdown& LanguageList(Object& parent, Vec2 pos) {
  const Vec2 size{232, 68};
  auto& back = ui::Panel(parent, "LanguageDropdown", pos, size, kField, 18);
  auto& list = back.object().AddComponent<eng::Dropdown>();
  list.targetGraphic = &back;
  auto& caption = ui::Label(back.object(), "Label", {100, 34}, {176, 60}, "", 28, Color::White());
  caption.SetAlignment(eng::TextAlign::MiddleLeft);
  list.captionText = &caption;
  // A small gold chevron says the box opens.
  for (const float side : {-1.0f, 1.0f}) {
    // Two thin bars make the arrow: side -1 sits at x 199 turned by 45 degrees, side 1 at x 209
    // turned by -45.
    auto& arm = ui::Panel(back.object(), side < 0 ? "ArrowLeft" : "ArrowRight", {204 + 5 * side, 34}, {16, 5},
                          kGold, 2);
    // The bars let the pointer through, so a press on the arrow still reaches the box behind it.
    arm.raycastTarget = false;
    arm.object().transform.localEulerAngles.z = -45 * side;
  }
  list.itemHeight = 60;
  list.itemFontSize = 28;
  list.listColor = Color::Rgb(0x10161C);
  list.itemColor = kField;
  // The order is fixed by SettingPopupHandeller, which shows English as 0 and anything else as 1,
  // and passes the picked index on to ChangeLanguage.
  list.SetOptions({L("language_english"), L("language_hindi")});
  return list;
}

}  // namespace

Object& BuildSettingPopupTemplate(Object& templates, bool online) {
  Object& root = ui::Fill(templates, online ? "OnlineSettingPopup" : "OfflineSettingPopup");
  root.AddComponent<eng::Image>(kShade);  // the shade takes the pointer
  root.SetActive(false);
  // The extra 120 make room for the link row: centred at 530 and 76 high, it spans 492 to 568,
  // which a card of 500 would cut.
  const float height = online ? 620.0f : 500.0f;
  auto& frame = ui::Panel(root, "ImageSettingsPopup", {360, 640}, {600, height}, kCard, 28);
  Object& f = frame.object();

  auto& title = ui::Label(f, "Title", {270, 64}, {420, 64}, L("settings_title"), 40, kGold);
  title.SetBold(true);
  title.SetFitWidth(true);
  auto& close = ui::TextButton(f, "ButtonClosePopup", {546, 54}, {68, 68}, "X", kSlate, 32);

  auto& handler = root.AddComponent<SettingPopupHandeller>();
  RowLabel(f, "LabelSound", 180, "settings_sound");
  handler.SoundButton = &ui::Switch(f, "SoundButton", {484, 180});
  RowLabel(f, "LabelVibration", 290, "settings_vibration");
  handler.VibrationButton = &ui::Switch(f, "VibrationButton", {484, 290});
  RowLabel(f, "LabelLanguage", 400, "settings_language");
  handler.languageDropDown = &LanguageList(f, {424, 400});

  // The offline popup leaves both link references unset.
  if (online) {
    auto& about = ui::TextButton(f, "ButtonAbout", {160, 530}, {250, 76}, L("settings_about"), kBlue, 28);
    auto& rules = ui::TextButton(f, "ButtonGameRules", {440, 530}, {250, 76}, L("settings_game_rules"), kBlue, 28);
    handler.ButtonAbout = &about;
    handler.ButtonGameRules = &rules;
  }

  auto& popup = root.AddComponent<PopupSettings>();
  popup.ButtonClosePopup = &close;
  // The background is the whole popup with its shade, while ImageSettingsPopup below is the card
  // alone.
  popup.ImagePopupBg = &root;
  popup.ImageSettingsPopup = &f;
  // The back key closes it as its X does.
  root.AddComponent<BackKeyPopup>().CloseButton = &close;
  return root;
}

Object& BuildMenuInfoPanel(Object& canvas, Object& templates) {
  // Under the menu's info button at the top right.
  auto& panelBack = ui::Panel(canvas, "InfoPanel", {520, 250}, {330, 300}, Color::Rgb(0x1C2630), 24);
  Object& panel = panelBack.object();
  // Rows of height 80 stand 90 apart, at 60, 150 and 240: this leaves gaps of 10 between them and
  // 20 at the top and bottom of the 300 high panel.
  auto& settings = ui::TextButton(panel, "ButtonSetting", {165, 60}, {280, 80}, L("settings_title"), kSlate, 30);
  auto& exit = ui::TextButton(panel, "ButtonExit", {165, 150}, {280, 80}, L("info_exit"), kSlate, 30);
  auto& close = ui::TextButton(panel, "ButtonClose", {165, 240}, {280, 80}, L("button_close"), kSlate, 30);
  panel.SetActive(false);

  auto& handler = panel.AddComponent<Menu_PopupHandeller>();
  handler.ButtonClose = &close;
  handler.ButtonSetting = &settings;
  handler.ButtonExit = &exit;
  handler.OnlineSettingPopup_Template = &BuildSettingPopupTemplate(templates, true);
  handler.OfflineSettingPopup_Template = &BuildSettingPopupTemplate(templates, false);
  handler.Canvas = &canvas;

  return panel;
}

}  // namespace scenes
