/*
 * Fills one seat's panel from player records, paints its board parts and keeps its turn, computer
 * and team cues current. The setters only write what they are given, so a new colour index
 * repaints nothing until the material setters are called as well. Update polls the shared
 * GameController each frame for the seat on turn and refreshes the cues when that answer changes;
 * only the turn arrow moves on every frame of the seat's turn.
 */
#include "board/PlayerController.h"

#include <cmath>

#include "board/GameController.h"
#include "board/MatchSession.h"
#include "common/Constants.h"
#include "common/PictureLoader.h"
#include "common/Utility.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "moves/ComputerSeat.h"
#include "rules/MoveRules.h"

namespace {
bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }

// Switches the object only when its state differs, so repeated calls cost little; a missing object
// is ignored.
void Show(eng::Object* o, bool on) {
  if (o && o->ActiveSelf() != on) o->SetActive(on);
}

void SetMaterialOn(eng::Object* o, const std::shared_ptr<eng::Material>& m) {
  // A null material leaves the old look in place instead of clearing it.
  if (!o || !m) return;
  if (auto* r = o->GetComponent<eng::MeshRenderer>()) r->SetSharedMaterial(m);
}
}  // namespace

void PlayerController::SetInfoPanel(std::shared_ptr<eng::Texture> sprite) {
  if (ImgProfileContainer) ImgProfileContainer->sprite = std::move(sprite);
}

void PlayerController::SetCellsMaterial(const std::shared_ptr<eng::Material>& m) {
  for (const auto& c : Cell) SetMaterialOn(c.get(), m);
}

void PlayerController::SetPinMaterial(const std::shared_ptr<eng::Material>& m) {
  for (const auto& b : PinBottom) SetMaterialOn(b.get(), m);
}

void PlayerController::SetPinTexture(const std::shared_ptr<eng::Material>& m) {
  // A pin's body is its one own child; the movable marker, when present, keeps its own look.
  for (const auto& p : Pins) {
    // Child(0) below needs at least one child, so a pin without a body is passed over.
    if (!p || p->ChildCount() == 0 || !m) continue;
    std::vector<eng::MeshRenderer*> rs;
    p->Child(0)->GetComponentsInChildren<eng::MeshRenderer>(rs, true);
    for (auto* r : rs) r->SetSharedMaterial(m);
  }
}

void PlayerController::SetCellHomeMaterial(const std::shared_ptr<eng::Material>& m) {
  SetMaterialOn(CellHome.get(), m);
}

void PlayerController::SetWinBoxMaterial(const std::shared_ptr<eng::Material>& m) {
  SetMaterialOn(WinBox.get(), m);
}

void PlayerController::SetData(const Playerdata& record) {
  UserId = record.UserId;
  if (TxtName) TxtName->SetText(record.UserName);
  PictureLoader::Load(record.CountryFlag, ImgCountryFlag.get());
  if (TxtCountryName) TxtCountryName->SetText(record.countryName);
  PictureLoader::Load(record.ProfilePic, ImgProfilePic.get());
  // The colour is parsed last, so a record with an unreadable colour still fills in the id, names
  // and pictures.
  if (auto c = Utility::ParseColorIndex(record.ColorIndex))
    ColorIndex = *c;
  else
    eng::log::Warn("player record of '" + record.UserName + "' names no colour ('" +
                   record.ColorIndex + "'): the seat keeps its colour");
}

void PlayerController::SetDataForSearchingPlayerAnimation(const Playerdata& record) {
  if (RealPlayerImage) RealPlayerImage->object().SetActive(true);
  if (RealPlayerName) {
    RealPlayerName->object().SetActive(true);
    RealPlayerName->SetText(record.UserName);
  }
  PictureLoader::Load(record.ProfilePic, RealPlayerImage.get());
}

// Undoes the search display: the picture is dropped and hidden, while the name stays visible with
// the localized default text. SetDataForSearchingPlayerAnimation switches the picture on again.
void PlayerController::RemoveDataForSearchingPlayerAnimation() {
  if (RealPlayerImage) {
    RealPlayerImage->sprite = nullptr;
    RealPlayerImage->object().SetActive(false);
  }
  if (RealPlayerName) RealPlayerName->SetText(eng::Loc().Get("play_player"));
}

bool PlayerController::OnTurn() const {
  const GameController* gc = Controller.get();
  if (!ENG_ASSERT(gc, "the play scene hands its seats the controller")) return false;
  // Both conditions count: while the turn is at this position but its dice object is hidden, the
  // seat is not on turn and its cue stays off.
  return gc->PlayerOnTurnPosition == Position && DiceObject && DiceObject->ActiveSelf();
}

bool PlayerController::PlayedByComputer() const {
  const GameController* gc = Controller.get();
  // A missing controller, session or computer player each leads to null here, and so to the answer
  // false.
  const ComputerSeat* bot = gc && gc->Session ? gc->Session->Computer.get() : nullptr;
  return bot && bot->IsComputerSeat(Position);
}

PlayerController* PlayerController::TeamUpPartner() const {
  const GameController* gc = Controller.get();
  // The range check has to come before Position is used as an array index below; a negative one
  // would turn into a huge size_t.
  if (!gc || !Offline() || !Constants::IsTeamUpEnabled || Position < 0 || Position > 3) return nullptr;
  const int partner = rules::TeamUpPartner(Position);
  const eng::Object* own = gc->PinContainerObjects[size_t(Position)].get();
  const eng::Object* theirs = gc->PinContainerObjects[size_t(partner)].get();
  // An inactive pin container marks a seat that is out of play, so a pair with either seat missing
  // gets no partner and no team badge.
  if (!own || !theirs || !own->ActiveSelf() || !theirs->ActiveSelf()) return nullptr;
  return gc->GetPlayer(partner);
}

void PlayerController::Update() {
  // Four seats ask every frame and hardly anything changes: the cues are set again only when
  // the turn moved. Who plays a seat and with whom is settled with the match's set-up, before
  // the first frame, and the first frame counts as a move of the turn.
  const GameController* gc = Controller.get();
  const int turn = gc ? gc->PlayerOnTurnPosition : -1;
  const bool onTurn = OnTurn();
  // Both values are compared because the dice object can appear or vanish while the turn position
  // stays the same. The badges are refreshed on this path only, so a colour changed in mid-turn
  // reaches the team badge at the next change.
  if (turn != cuesTurn_ || onTurn != cuesOnTurn_) {
    cuesTurn_ = turn;
    cuesOnTurn_ = onTurn;
    Show(TurnCue.get(), onTurn);
    SyncBadges();
  }
  if (onTurn && TurnArrow) {
    // Towards the panel and back, about once a second: movement is what the eye finds first.
    const float towards = Alignment == PlayerAlignment::Right ? 1.0f : -1.0f;
    const double t = engine().time().time;
    // The absolute sine keeps the arrow on one side of its zero point: x runs from 0 to 7 for a
    // right-hand seat, 0 to -7 otherwise, and back. With t * 3 a swing lasts pi / 3, about 1.05
    // seconds, peaking near 0.52.
    TurnArrow->transform.localPosition.x = towards * 7.0f * float(std::fabs(std::sin(t * 3.0)));
  }
}

void PlayerController::SyncBadges() {
  Show(ComputerBadge.get(), PlayedByComputer());
  const PlayerController* partner = TeamUpPartner();
  Show(TeamBadge.get(), partner != nullptr);
  if (!partner) return;
  // Needs no null check: TeamUpPartner returns a seat only when the controller exists.
  const GameController* gc = Controller.get();
  const ::ColorIndex colours[2] = {ColorIndex, partner->ColorIndex};
  for (size_t k = 0; k < 2; ++k) {
    eng::Image* dot = TeamBadgeColors[k].get();
    const auto c = size_t(colours[k]);
    // A colour without a material entry leaves the dot as it was.
    if (dot && c < gc->CellMaterial.size() && gc->CellMaterial[c]) dot->color = gc->CellMaterial[c]->color;
  }
}
