/*
 * Keeps the offline set-up popup's controls in step with the choices held in Constants, Utility
 * and the "Players" preference. Awake binds the controls, and Start puts count, colours, opponent
 * and variant into a known state through the same handlers the buttons use. Those handlers write
 * the shared value first and redraw afterwards, because the redraw reads it back. Widgets are
 * indexed by popup row while colours are stored by seat, so SeatOfRow stands between the two.
 * ButtonPlayClick checks the names, stores them and loads the play scene.
 */
#include "scenes/PopupVariationPlayOffline.h"

#include <algorithm>

#include "board/ExitGameHandeller.h"
#include "common/Constants.h"
#include "common/Utility.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "scenes/LanguageHandler.h"
#include "scenes/Menu.h"
#include "scenes/MenuColorSetup.h"
#include "scenes/MenuResources.h"
#include "scenes/UiKit.h"

PopupVariationPlayOffline* PopupVariationPlayOffline::instance = nullptr;

namespace {

using eng::Color;

void Show(eng::Object* o, bool on) {
  if (o) o->SetActive(on);
}

// Without the spaces around it; a name of spaces only is no name.
std::string Trimmed(const std::string& s) {
  // Only spaces and tabs are cut. For two spaces, "Ann" and one space, first is 2 and the last
  // match is 4, so 4 - 2 + 1 = 3 characters are kept.
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

const std::array<std::string, 3>& PopupVariationPlayOffline::Modes() {
  static const std::array<std::string, 3> modes{Constants::GameMode_Classic, Constants::GameMode_Quick,
                                                Constants::GameMode_Master};
  return modes;
}

std::string PopupVariationPlayOffline::ModeTextKey(const std::string& mode) {
  if (mode == Constants::GameMode_Classic) return "rules_tab_classic";
  if (mode == Constants::GameMode_Quick) return "rules_tab_quick";
  if (mode == Constants::GameMode_Master) return "rules_tab_master";
  return "";
}

const std::string& PopupVariationPlayOffline::PassAndPlayGameType() {
  return Constants::GAMETYPE_4_PLAYER;
}

// With two players row 1 gives 3 - 1 = 2 and row 2 gives 1, while rows 0 and 3 stay put. As the
// swap undoes itself, PlayerColorSetup also uses it to turn a seat into a row.
int PopupVariationPlayOffline::SeatOfRow(int row) {
  if (Utility::NumberOfPlayersPlaying == 2 && (row == 1 || row == 2)) return 3 - row;
  return row;
}

void PopupVariationPlayOffline::Awake() {
  instance = this;
  // Entry k handles a count of k + 2 players, in step with ButtonPlayerUntick.
  void (PopupVariationPlayOffline::*counts[3])() = {&PopupVariationPlayOffline::Player2UntickCall,
                                                    &PopupVariationPlayOffline::Player3UntickCall,
                                                    &PopupVariationPlayOffline::Player4UntickCall};
  for (size_t k = 0; k < 3; ++k)
    ui::OnClickWithSound(ButtonPlayerUntick[k], [this, f = counts[k]] { (this->*f)(); });
  for (int row = 0; row < 4; ++row)
    ui::OnClickWithSound(ButtonPinPlayers[size_t(row)], [this, row] { ButtonPinPlayerClick(row); });
  if (ToggleTeamUp) {
    // Listeners already on the toggle are dropped, so only the one below answers it. The handler
    // names run opposite to the toggle: switching it on calls TeamUpModeDisableClick, which sets
    // IsTeamUpEnabled to true.
    ToggleTeamUp->onValueChanged.RemoveAllListeners();
    ToggleTeamUp->onValueChanged.AddListener([this](bool on) {
      if (on)
        TeamUpModeDisableClick();
      else
        TeamUpModeEnableClick();
    });
  }
  if (TogglePlayWithComputer) {
    TogglePlayWithComputer->onValueChanged.RemoveAllListeners();
    TogglePlayWithComputer->onValueChanged.AddListener([this](bool on) { PlayWithComputerClick(on); });
  }
  for (size_t k = 0; k < ButtonModes.size(); ++k)
    ui::OnClickWithSound(ButtonModes[k], [this, k] { ModeClick(Modes()[k]); });
  for (int row = 0; row < 4; ++row)
    if (eng::InputField* f = InputFieldPlayerNames[size_t(row)].get())
      f->onValueChanged.AddListener([this, row](const std::string&) { RefreshNameRule(row); });
  ui::OnClickWithSound(ButtonPlay, [this] { ButtonPlayClick(); });
  ui::OnClickWithSound(ButtonClosePopup, [this] { ButtonClosePopupClick(); });
  // A hint names its seat with a number ("Player 3"), which a language switch cannot find
  // among the old language's texts; the popup puts the new language's hints in itself. The
  // handler outlives the menu, so the popup takes the listener off again when it goes. A popup
  // wakes at its first showing: switches before that are caught up here.
  RelabelNameHints();
  // The listener holds a Ref and tests it at each call instead of using a captured this. The
  // returned id must be kept, as OnDestroy needs it to take the listener off.
  languageListener_ = LanguageHandler::Listen([self = eng::Ref<PopupVariationPlayOffline>(this)] {
    if (PopupVariationPlayOffline* popup = self.get()) popup->RelabelNameHints();
  });
}

// The number follows the row, not the seat: with two players the second row plays seat 2 but its
// hint is still the one for row 1, "Player 2".
void PopupVariationPlayOffline::RelabelNameHints() {
  for (int row = 0; row < 4; ++row)
    if (eng::Text* t = PlaceHolderPlayerNames[size_t(row)].get()) t->SetText(Utility::DefaultPlayerName(row));
}

void PopupVariationPlayOffline::Start() {
  instance = this;
  // Emptied first, so the rows show the seats' own colours from the start.
  Utility::SetPlayerSeletedColorList({});
  // Set before the call, so PlayerUntickCall sees no change of count and skips its colour reset;
  // the list was emptied just above. The call also stores "Players" as 2 and turns team-up off.
  Utility::NumberOfPlayersPlaying = 2;
  Player2UntickCall();
  // Every opening starts as people passing the device round.
  PlayWithComputerClick(false);
  // The variant the menu left, Classic when it left none the popup offers.
  const auto& modes = Modes();
  ModeClick(std::find(modes.begin(), modes.end(), Constants::GameMode) != modes.end() ? Constants::GameMode
                                                                                      : Constants::GameMode_Classic);
  for (int row = 0; row < 4; ++row) RefreshNameRule(row);
}

void PopupVariationPlayOffline::OnDestroy() {
  LanguageHandler::Forget(languageListener_);
  // Cleared only while it still points here, so a popup that has since made itself the instance is
  // not lost.
  if (instance == this) instance = nullptr;
}

void PopupVariationPlayOffline::Player2UntickCall() { PlayerUntickCall(2); }
void PopupVariationPlayOffline::Player3UntickCall() { PlayerUntickCall(3); }
void PopupVariationPlayOffline::Player4UntickCall() { PlayerUntickCall(4); }

void PopupVariationPlayOffline::PlayerUntickCall(int players) {
  // Has to be read before NumberOfPlayersPlaying is overwritten below.
  const bool countChanged = players != Utility::NumberOfPlayersPlaying;
  eng::Prefs().SetInt("Players", players);
  Utility::NumberOfPlayersPlaying = players;

  for (int k = 0; k < 3; ++k) {
    // Index k stands for k + 2 players: for 3 players, k = 1 shows its tick and hides its button,
    // and the other two do the reverse.
    Show(ButtonPlayertick[size_t(k)].get(), k == players - 2);
    if (ButtonPlayerUntick[size_t(k)]) ButtonPlayerUntick[size_t(k)]->object().SetActive(k != players - 2);
  }
  for (int row = 0; row < 4; ++row) {
    const bool inPlay = row < players;
    if (eng::InputField* f = InputFieldPlayerNames[size_t(row)].get()) {
      f->interactable = inPlay;
      if (!inPlay) f->Unfocus();
    }
    // Rows out of play stay visible but faded, at an alpha of about 0.27.
    const eng::Color white{1, 1, 1, inPlay ? 1.0f : 70.0f / 255.0f};
    if (eng::Text* t = TextPlayerNames[size_t(row)].get()) t->color = white;
    if (eng::Text* t = PlaceHolderPlayerNames[size_t(row)].get()) t->color = white;
    if (ButtonPinPlayers[size_t(row)]) ButtonPinPlayers[size_t(row)]->object().SetActive(inPlay);
  }

  // A new count moves the players to other seats, so earlier colour picks no longer fit: every
  // seat goes back to its own colour, which is what the rows then show.
  if (countChanged) {
    Utility::SetPlayerSeletedColorList({});
    for (const auto& panel : PanelColorsToSelect) Show(panel.get(), false);
  }
  for (int row = 0; row < 4; ++row) {
    const int seat = SeatOfRow(row);
    // A seat without a pick shows the colour of its own number. With two players and an empty
    // list, row 1 is seat 2 and so shows colour 2. If the list held a seat twice, the later entry
    // would win.
    int color = seat;
    for (const auto& [s, c] : Utility::_PlayerSeletedColorList)
      if (s == seat) color = c;
    ShowRowColor(row, color);
  }

  // Team-up cannot stand with fewer than four seats. At four the flag is left alone, which lets
  // TeamUpModeDisableClick set it and then call Player4UntickCall without losing it.
  if (players < 4) TeamUpModeEnableClick();
  // Must follow the row loop, which made every field in play editable; this closes the computer's
  // fields again.
  RefreshComputerSeats();
}

void PopupVariationPlayOffline::TeamUpModeEnableClick() {
  Constants::IsTeamUpEnabled = false;
  if (ToggleTeamUp) ToggleTeamUp->SetIsOn(false, false);
}

void PopupVariationPlayOffline::TeamUpModeDisableClick() {
  Constants::IsTeamUpEnabled = true;
  if (ToggleTeamUp) ToggleTeamUp->SetIsOn(true, false);
  Player4UntickCall();
}

void PopupVariationPlayOffline::PlayWithComputerClick(bool on) {
  // Written before the refresh, because RefreshComputerSeats decides from GameType which rows the
  // computer plays.
  Constants::GameType = on ? Constants::GAMETYPE_PLAY_WITH_COMPUTER : PassAndPlayGameType();
  if (TogglePlayWithComputer) TogglePlayWithComputer->SetIsOn(on, false);
  RefreshComputerSeats();
}

void PopupVariationPlayOffline::ModeClick(const std::string& mode) {
  const auto& modes = Modes();
  const auto it = std::find(modes.begin(), modes.end(), mode);
  // An unknown variant returns before anything is written, so the earlier choice and its lit
  // button stay.
  if (it == modes.end()) {
    eng::log::Warn("offline set-up: no variant '" + mode + "'");
    return;
  }
  // The popup keeps its own copy besides the shared one, and ButtonPlayClick writes it back to
  // Constants::GameMode.
  selectedMode_ = mode;
  Constants::GameMode = mode;
  for (size_t k = 0; k < ButtonModes.size(); ++k) {
    eng::Button* b = ButtonModes[k].get();
    if (!b) continue;
    // The position in Modes() is also the button's index: Quick is found at 1, so only
    // ButtonModes[1] is lit.
    const bool lit = k == size_t(it - modes.begin());
    if (b->targetGraphic) b->targetGraphic->color = lit ? Color::Rgb(0x43A047) : Color::Rgb(0x37474F);
    if (eng::Object* label = b->object().Find("Text"))
      if (auto* t = label->GetComponent<eng::Text>()) t->color = eng::Color{1, 1, 1, lit ? 1.0f : 0.75f};
  }
}

bool PopupVariationPlayOffline::NameTooLong(int row) const {
  const eng::InputField* f = row >= 0 && row < 4 ? InputFieldPlayerNames[size_t(row)].get() : nullptr;
  // The limit itself is already too long: 15 code points pass and 16 do not. The text is counted
  // as typed, so spaces that Trimmed would later cut count too. A row outside 0..3 or one without
  // a field gives false.
  return f && eng::InputField::CodePointCount(f->text()) >= size_t(kNameLengthLimit);
}

// The row indexes the array directly, so callers must pass 0..3.
void PopupVariationPlayOffline::RefreshNameRule(int row) {
  if (eng::Text* rule = TextNameTooLong[size_t(row)].get()) rule->object().SetActive(NameTooLong(row));
}

// With the computer on, every seat in play but the first is the computer's: its field takes no
// name (the board names it "Player <n>") and carries the computer mark instead.
void PopupVariationPlayOffline::RefreshComputerSeats() {
  const bool computer = Constants::GameType == Constants::GAMETYPE_PLAY_WITH_COMPUTER;
  for (int row = 0; row < 4; ++row) {
    const bool inPlay = row < Utility::NumberOfPlayersPlaying;
    // Seat 0 stays with the person at the device. With two players only row 1 (seat 2) is marked,
    // since rows 2 and 3 are out of play.
    const bool computerSeat = computer && inPlay && SeatOfRow(row) != 0;
    if (eng::InputField* f = InputFieldPlayerNames[size_t(row)].get()) {
      f->interactable = inPlay && !computerSeat;
      if (computerSeat) {
        f->Unfocus();
        // The typed name is dropped for good: switching the computer off again leaves an empty
        // field, for which _GetPlayerNameList gives the default name.
        f->SetText("");
      }
    }
    Show(ComputerSeatMarks[size_t(row)].get(), computerSeat);
  }
}

void PopupVariationPlayOffline::ButtonPinPlayer1Click() { ButtonPinPlayerClick(0); }
void PopupVariationPlayOffline::ButtonPinPlayer2Click() { ButtonPinPlayerClick(1); }
void PopupVariationPlayOffline::ButtonPinPlayer3Click() { ButtonPinPlayerClick(2); }
void PopupVariationPlayOffline::ButtonPinPlayer4Click() { ButtonPinPlayerClick(3); }

void PopupVariationPlayOffline::ButtonPinPlayerClick(int row) {
  // Toggles this row's picker only; one open in another row stays open.
  if (eng::Object* panel = PanelColorsToSelect[size_t(row)].get()) panel->SetActive(!panel->ActiveSelf());
}

// The list is keyed by seat, but the pins are drawn by row. With two players an entry for seat 2
// lands in row 1.
void PopupVariationPlayOffline::PlayerColorSetup() {
  for (const auto& [seat, color] : Utility::GetPlayerSeletedColorList())
    PlayerSpriteChange(SeatOfRow(seat), color);
}

// A colour outside 0..3 leaves the pin as it is, yet the picker still closes. The panel closed is
// that of the picker's SelectedPlayerIndex, which need not be PlayerIndex.
void PopupVariationPlayOffline::PlayerSpriteChange(int PlayerIndex, int ColorIndex) {
  if (ColorIndex >= 0 && ColorIndex <= 3) ShowRowColor(PlayerIndex, ColorIndex);
  if (MenuColorSetup* picker = MenuColorSetup::instance) {
    const int row = picker->SelectedPlayerIndex;
    if (row >= 0 && row <= 3) Show(PanelColorsToSelect[size_t(row)].get(), false);
  }
}

// Changes the pin's picture only; Utility's colour list is not touched. A row out of range or
// without a button is skipped.
void PopupVariationPlayOffline::ShowRowColor(int row, int colorIndex) {
  if (row < 0 || row > 3 || !ButtonPinPlayers[size_t(row)]) return;
  if (auto* img = ButtonPinPlayers[size_t(row)]->object().GetComponent<eng::Image>())
    img->sprite = MenuResources::Load(MenuResources::PinImagePath(colorIndex));
}

std::vector<std::pair<int, std::string>> PopupVariationPlayOffline::_GetPlayerNameList() const {
  std::vector<std::pair<int, std::string>> names;
  for (int row = 0; row < 4; ++row) {
    const eng::InputField* f = InputFieldPlayerNames[size_t(row)].get();
    std::string name = f ? Trimmed(f->text()) : "";
    // Runs after trimming, so a field holding only spaces gets the default name as well.
    if (name.empty()) name = Utility::DefaultPlayerName(row);
    names.emplace_back(row, std::move(name));
  }
  return names;
}

void PopupVariationPlayOffline::ButtonPlayClick() {
  // Every field counts, also those of seats out of play: their names are stored too.
  for (const auto& f : InputFieldPlayerNames)
    if (f && eng::InputField::CodePointCount(f->text()) >= size_t(kNameLengthLimit)) {
      if (Menu::Instance)
        Menu::Instance->ShowMessagePopup(eng::Loc().Get("invalid_name"));
      else
        eng::log::Warn("offline set-up: a name is too long and no menu is there to say so");
      // Leaves before anything is written, so a refused name changes neither the stored names nor
      // the game mode, and no scene is loaded.
      return;
    }
  Utility::SetPlayerNameList(_GetPlayerNameList());
  // The menu's online buttons set the variant too: the match gets the one shown here.
  Constants::GameMode = selectedMode_;
  // The names, variant and play type are all set before the load below, since the play scene's
  // set-up reads them.
  Constants::GamePlay = Constants::GamePlay_Local;
  ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_GamePlayScene, false);
}

void PopupVariationPlayOffline::ButtonClosePopupClick() {
  if (eng::Prefs().GetString("LoginType") == "Guest") {
    ExitGameHandeller::LoadSceneIfRegistered(Constants::Scene_LoginScene, true);
    return;
  }
  // The popup is only hidden here; the instance pointer and the language listener stay until
  // OnDestroy.
  Show(PopupPlayOffline.get(), false);
}
