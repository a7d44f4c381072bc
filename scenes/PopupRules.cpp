/*
 * Builds the rules popup's object tree and switches between its four tabs. BuildPopupRules wires
 * every reference under an inactive root and then activates it; Awake binds the buttons, and
 * OnEnable fills the texts and opens the starting tab. Each tab change ends in OpenRule, which
 * resets all panels and tabs before it marks one. No tab number is stored: CurrentTab reads it
 * back from the panels' active flags. Panels, Tabs, the key arrays and the builder's local arrays
 * are matched by index, so a change of order has to be made in all of them.
 */
#include "scenes/PopupRules.h"

#include "board/BackKeyPopup.h"
#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "engine/Localization.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"
#include "scenes/UiKit.h"

namespace {

const eng::Color kTabLabelGrey = eng::Color::Rgb(0x757575);
const eng::Color kTabLabelBlack = eng::Color::Black();
const eng::Color kTabIdle = eng::Color::Rgb(0xCFD8DC);
const eng::Color kTabPressed = eng::Color::Rgb(0xFFD54F);

// Looks for a child object named "Text". A null button, or one without that child, gives null,
// which the callers skip.
eng::Text* LabelOf(eng::Button* b) {
  if (!b) return nullptr;
  eng::Object* t = b->object().Find("Text");
  return t ? t->GetComponent<eng::Text>() : nullptr;
}

}  // namespace

std::array<eng::Object*, 4> PopupRules::Panels() const {
  return {PanelClassic.get(), PanelMaster.get(), PanelQuick.get(), PanelTeamUp.get()};
}

std::array<eng::Button*, 4> PopupRules::Tabs() const {
  return {ButtonClassic.get(), ButtonMaster.get(), ButtonQuick.get(), ButtonTeamUp.get()};
}

// Passes each reference through the map when the popup is cloned. A reference field added to the
// class needs its own line here.
void PopupRules::Remap(const eng::RefMap& map) {
  PanelClassic = Remapped(PanelClassic, map);
  PanelMaster = Remapped(PanelMaster, map);
  PanelQuick = Remapped(PanelQuick, map);
  PanelTeamUp = Remapped(PanelTeamUp, map);
  ButtonClassic = Remapped(ButtonClassic, map);
  ButtonMaster = Remapped(ButtonMaster, map);
  ButtonQuick = Remapped(ButtonQuick, map);
  ButtonTeamUp = Remapped(ButtonTeamUp, map);
  ButtonClose = Remapped(ButtonClose, map);
  ClassicRule_OneText = Remapped(ClassicRule_OneText, map);
  for (auto& t : RuleTexts) t = Remapped(t, map);
  Title = Remapped(Title, map);
}

void PopupRules::Awake() {
  const auto tabs = Tabs();
  // The index is captured by value, so each tab's handler keeps its own number after the loop has
  // moved on.
  for (int k = 0; k < 4; ++k)
    ui::OnClickWithSound(tabs[size_t(k)], [this, k] { OpenTab(k); });
  ui::OnClickWithSound(ButtonClose, [this] { ButtonCloseClick(); });
}

// Texts are looked up again at each enable, so no label keeps the language of an earlier showing.
// The extra Classic line is not filled here but in OpenRule.
void PopupRules::OnEnable() {
  if (Title) Title->SetText(eng::Loc().Get("rules_title"));
  const auto tabs = Tabs();
  for (size_t k = 0; k < 4; ++k) {
    if (RuleTexts[k]) RuleTexts[k]->SetText(eng::Loc().Get(kRuleKeys[k]));
    if (eng::Text* label = LabelOf(tabs[k])) label->SetText(eng::Loc().Get(kTabKeys[k]));
  }
  if (eng::Text* label = LabelOf(ButtonClose.get())) label->SetText(eng::Loc().Get("button_close"));
  OpenTab(ExitGameHandeller::GameModePanelToOpen);
}

void PopupRules::OpenTab(int tab) {
  // A number outside the range, such as -1 or 4, falls back to 0 before it is used as an index.
  if (tab < 0 || tab > 3) tab = 0;
  OpenRule(Panels()[size_t(tab)], Tabs()[size_t(tab)]);
}

// Clears everything first, so the panel and tab shown before need not be known. A null PanelToOpen
// leaves all panels hidden, and CurrentTab then returns -1.
void PopupRules::OpenRule(eng::Object* PanelToOpen, eng::Button* ButtonClicked) {
  for (eng::Object* p : Panels())
    if (p) p->SetActive(false);
  for (eng::Button* b : Tabs()) {
    if (eng::Text* label = LabelOf(b)) label->color = kTabLabelGrey;
    if (b && b->targetGraphic) b->targetGraphic->color = kTabIdle;
  }
  if (PanelToOpen) PanelToOpen->SetActive(true);
  if (eng::Text* label = LabelOf(ButtonClicked)) label->color = kTabLabelBlack;
  if (ButtonClicked && ButtonClicked->targetGraphic) ButtonClicked->targetGraphic->color = kTabPressed;
  // The first test matters when PanelClassic is unset: a null PanelToOpen would otherwise compare
  // equal to it.
  if (PanelToOpen && PanelToOpen == PanelClassic && ClassicRule_OneText)
    ClassicRule_OneText->SetText(eng::Loc().Get("quick_1_rule"));
}

int PopupRules::CurrentTab() const {
  const auto panels = Panels();
  for (int k = 0; k < 4; ++k)
    if (panels[size_t(k)] && panels[size_t(k)]->ActiveSelf()) return k;
  return -1;
}

void PopupRules::ButtonCloseClick() {
  if (GameController* gc = GameController::instance) gc->StopRulesButtonBlink();
  // The popup is destroyed, not hidden, so showing the rules again takes a new instance.
  object().Destroy();
}

namespace scenes {

eng::Object& BuildPopupRules(eng::Object& parent, const std::string& name) {
  using eng::Color;
  eng::Object& root = ui::Fill(parent, name);
  // Built hidden: the popup wakes, binds and opens its tab only once everything is wired.
  root.SetActive(false);
  root.AddComponent<eng::Image>(Color{0, 0, 0, 0.6f});
  auto& frame = ui::Panel(root, "Panel", {360, 640}, {690, 1240}, Color::Rgb(0x151A21), 26);
  eng::Object& f = frame.object();

  auto& rules = root.AddComponent<PopupRules>();
  rules.Title = &ui::Label(f, "Title", {345, 54}, {600, 60}, "", 40, Color::Rgb(0xFFD54F));
  rules.Title->SetBold(true);

  // Pointers to the named fields let one loop fill them; entry k of all three arrays must belong
  // to tab k.
  eng::Ref<eng::Button>* tabs[4] = {&rules.ButtonClassic, &rules.ButtonMaster, &rules.ButtonQuick, &rules.ButtonTeamUp};
  eng::Ref<eng::Object>* panels[4] = {&rules.PanelClassic, &rules.PanelMaster, &rules.PanelQuick, &rules.PanelTeamUp};
  const char* names[4] = {"Classic", "Master", "Quick", "TeamUp"};
  for (int k = 0; k < 4; ++k) {
    const std::string n = names[k];
    // The centres fall at 102, 264, 426 and 588. Tabs 150 wide leave gaps of 12 between them and a
    // margin of 27 at both sides of the 690 wide frame.
    eng::Button& tab = ui::TextButton(f, "Button" + n, {102.0f + 162.0f * float(k), 126}, {150, 64}, "",
                                      kTabIdle, 26);
    *tabs[k] = &tab;
    eng::Object& panel = ui::Box(f, "Panel" + n, {345, 650}, {630, 940});
    *panels[k] = &panel;
    // The Classic panel keeps room under its rules for the extra line.
    const eng::Vec2 size = k == 0 ? eng::Vec2{630, 850} : eng::Vec2{630, 940};
    // Centring the text at half its own height keeps its top at the panel's top: Classic spans 0
    // to 850, the others 0 to 940.
    eng::Text& body = ui::Label(panel, "RuleText", {315, size.y / 2}, size, "", 24, Color::White());
    body.SetWrap(true);
    body.SetFitWidth(true);  // kept inside its rect's height
    body.SetAlignment(eng::TextAlign::UpperLeft);
    rules.RuleTexts[size_t(k)] = &body;
    panel.SetActive(false);
  }
  // Centred at 900 with a height of 80, the line spans 860 to 940: it starts 10 below the Classic
  // text and ends at the panel's bottom edge. PanelClassic is dereferenced here, so this has to
  // follow the loop that sets it.
  rules.ClassicRule_OneText =
      &ui::Label(*rules.PanelClassic, "ClassicRule_OneText", {315, 900}, {630, 80}, "", 24, Color::Rgb(0xFFD54F));
  rules.ClassicRule_OneText->SetWrap(true);
  rules.ClassicRule_OneText->SetFitWidth(true);  // kept inside its rect's height
  rules.ClassicRule_OneText->SetAlignment(eng::TextAlign::UpperLeft);
  rules.ClassicRule_OneText->SetBold(true);

  rules.ButtonClose = &ui::TextButton(f, "ButtonClose", {345, 1188}, {260, 76}, "", Color::Rgb(0xC62828), 30);
  // The back key closes the rules as Close does.
  root.AddComponent<BackKeyPopup>().CloseButton = rules.ButtonClose;
  root.SetActive(true);
  return root;
}

}  // namespace scenes
