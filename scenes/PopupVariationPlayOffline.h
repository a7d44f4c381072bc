// The offline set-up popup of the menu: two to four seats on one device, a name and a colour for
// each, an optional two-against-two team-up and an optional computer opponent; Play loads the
// play scene, whose match set-up reads these choices from Constants, Utility and the "Players"
// preference.
//
// The popup lists its players in rows 0..3. With three or four players row i is seat i; with two
// players the second row is seat 2, the seat opposite seat 0 where the play scene puts the second
// player, so the colour shown in a row is always the colour that player gets on the board.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class InputField;
class Object;
class Text;
class Toggle;
}  // namespace eng

class PopupVariationPlayOffline : public eng::Behaviour {
 public:
  static PopupVariationPlayOffline* instance;

  // Names must be shorter than this many characters (Unicode code points).
  static constexpr int kNameLengthLimit = 16;
  // The variants the popup offers, in the order of its buttons.
  static const std::array<std::string, 3>& Modes();
  // The label key of a variant ("rules_tab_classic", ...); empty for an unknown one.
  static std::string ModeTextKey(const std::string& mode);
  // The game type of an offline match with people on every seat. Offline play has no type of
  // its own: it keeps the start-of-app value, which no offline rule treats specially.
  static const std::string& PassAndPlayGameType();

  // Index 0 = 2 players, 1 = 3 players, 2 = 4 players.
  std::array<eng::Ref<eng::Button>, 3> ButtonPlayerUntick{};  // selects that count
  std::array<eng::Ref<eng::Object>, 3> ButtonPlayertick{};    // shows the current count
  // Index = popup row.
  std::array<eng::Ref<eng::InputField>, 4> InputFieldPlayerNames{};
  std::array<eng::Ref<eng::Text>, 4> PlaceHolderPlayerNames{};
  std::array<eng::Ref<eng::Text>, 4> TextPlayerNames{};
  std::array<eng::Ref<eng::Button>, 4> ButtonPinPlayers{};     // its Image shows the row's colour
  std::array<eng::Ref<eng::Object>, 4> PanelColorsToSelect{};  // each carries a MenuColorSetup
  // The variant buttons, in the order of Modes(); the chosen one is lit.
  std::array<eng::Ref<eng::Button>, 3> ButtonModes{};
  // Index = popup row: the name rule under the field, shown while its name breaks it.
  std::array<eng::Ref<eng::Text>, 4> TextNameTooLong{};
  // Index = popup row: the mark of a seat the computer plays (row 0 never has one).
  std::array<eng::Ref<eng::Object>, 4> ComputerSeatMarks{};
  eng::Ref<eng::Toggle> ToggleTeamUp;
  eng::Ref<eng::Toggle> TogglePlayWithComputer;
  eng::Ref<eng::Button> ButtonPlay;
  eng::Ref<eng::Button> ButtonClosePopup;
  eng::Ref<eng::Object> PopupPlayOffline;  // what Close hides

  void Awake() override;  // binds the controls
  void Start() override;
  void OnDestroy() override;

  // Seat counts 2, 3 and 4 (with the click sound when pressed).
  void Player2UntickCall();
  void Player3UntickCall();
  void Player4UntickCall();

  // Team-up off.
  void TeamUpModeEnableClick();
  // Team-up on, which needs four players.
  void TeamUpModeDisableClick();
  // On: seat 0 is the person at the device and the computer plays every other seat.
  void PlayWithComputerClick(bool on);
  // The variant of the match (Constants::GameMode), lit on its button; an unknown one is refused.
  void ModeClick(const std::string& mode);
  const std::string& SelectedMode() const { return selectedMode_; }
  // True when the name in the row's field is too long for the name rule.
  bool NameTooLong(int row) const;

  // Show or hide the colour picker of a row.
  void ButtonPinPlayer1Click();
  void ButtonPinPlayer2Click();
  void ButtonPinPlayer3Click();
  void ButtonPinPlayer4Click();

  // Shows every seat's colour from Utility's colour list in its row.
  void PlayerColorSetup();
  // Row `PlayerIndex` shows the pin of colour 0..3; the picker refreshed last closes.
  void PlayerSpriteChange(int PlayerIndex, int ColorIndex);

  // Every row's hint, "Player <row + 1>", in the current language.
  void RelabelNameHints();

  // (row, name) for rows 0..3: the typed name, or "Player <row + 1>" when the field is empty.
  std::vector<std::pair<int, std::string>> _GetPlayerNameList() const;

  // Stores the names and loads the play scene, or refuses names that are too long.
  void ButtonPlayClick();
  // A guest goes back to the login scene; anyone else just closes the popup.
  void ButtonClosePopupClick();

  // The board seat of a popup row for the current seat count; the mapping is its own inverse.
  static int SeatOfRow(int row);

 private:
  uint64_t languageListener_ = 0;  // on the language handler, taken off when the popup goes
  void PlayerUntickCall(int players);
  void ButtonPinPlayerClick(int row);
  void ShowRowColor(int row, int colorIndex);
  // The rule under a field follows its text; the computer marks follow the seats in play.
  void RefreshNameRule(int row);
  void RefreshComputerSeats();
  std::string selectedMode_ = "Classic";
};
