// One seat of the board: who sits there, its colour, position number and screen side, and the
// scene parts painted in its colour.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/Enums.h"
#include "common/PlayerModels.h"
#include "engine/Component.h"
#include "engine/Graphics.h"
#include "engine/Ref.h"

namespace eng {
class Image;
class Object;
class Text;
}  // namespace eng

class GameController;

class PlayerController : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  std::string UserId;
  ::ColorIndex ColorIndex = ::ColorIndex::Red;
  int Position = 0;
  PlayerAlignment Alignment = PlayerAlignment::Left;
  ::DiceAlignment DiceAlignment = ::DiceAlignment::Bottom;

  std::vector<eng::Ref<eng::Object>> Cell;  // cells painted in the seat's colour
  eng::Ref<eng::Object> CellHome;
  eng::Ref<eng::Object> WinBox;
  std::vector<eng::Ref<eng::Object>> PinBottom;
  std::vector<eng::Ref<eng::Object>> Pins;
  eng::Ref<eng::Image> PlayerTimerImage;
  eng::Ref<eng::Object> DiceObject;  // its first child is the dice
  std::vector<eng::Ref<eng::Object>> RedBall;
  std::vector<eng::Ref<eng::Object>> PlayerLeftImages;  // index = ColorIndex
  eng::Ref<eng::Image> RealPlayerImage;
  eng::Ref<eng::Text> RealPlayerName;
  eng::Ref<eng::Text> TxtName;
  eng::Ref<eng::Text> TxtCountryName;
  eng::Ref<eng::Image> ImgProfilePic;
  eng::Ref<eng::Image> ImgCountryFlag;
  eng::Ref<eng::Image> ImgProfileContainer;

  void SetInfoPanel(std::shared_ptr<eng::Texture> sprite);
  void SetCellsMaterial(const std::shared_ptr<eng::Material>& m);
  void SetPinMaterial(const std::shared_ptr<eng::Material>& m);
  void SetPinTexture(const std::shared_ptr<eng::Material>& m);
  void SetCellHomeMaterial(const std::shared_ptr<eng::Material>& m);
  void SetWinBoxMaterial(const std::shared_ptr<eng::Material>& m);
  void SetColorIndex(::ColorIndex c) { ColorIndex = c; }
  void SetPosition(int p) { Position = p; }
  void SetAlignment(PlayerAlignment a) { Alignment = a; }
  void SetDiceAlignment(::DiceAlignment a) { DiceAlignment = a; }

  // Fills the seat from a player record. A colour text that names no colour keeps the seat's
  // colour (the seat's materials have no entry for it) and is reported.
  void SetData(const Playerdata& record);
  void SetDataForSearchingPlayerAnimation(const Playerdata& record);
  void RemoveDataForSearchingPlayerAnimation();

  // Cues on the info panel, each shown only while what it says holds: the seat is on turn, the
  // computer plays it, it has a team-up partner. The team badge shows the seat's own colour
  // beside its partner's, so both partners carry the same pair; the arrow of the turn cue
  // beckons towards the panel.
  eng::Ref<eng::Object> TurnCue;
  eng::Ref<eng::Object> TurnArrow;
  eng::Ref<eng::Object> ComputerBadge;
  eng::Ref<eng::Object> TeamBadge;
  std::array<eng::Ref<eng::Image>, 2> TeamBadgeColors{};  // own colour, partner's colour

  void Update() override;  // keeps the cues in step with the match

  // The seat's dice is shown for its turn.
  bool OnTurn() const;
  // An offline seat the computer plays.
  bool PlayedByComputer() const;
  // The seat's partner in an offline team-up match, when both take part; null otherwise.
  PlayerController* TeamUpPartner() const;

 private:
  void SyncBadges();

  int cuesTurn_ = -2;  // the turn the cues were last set for; -2 before the first frame
  bool cuesOnTurn_ = false;
};
