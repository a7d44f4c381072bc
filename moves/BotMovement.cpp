#include "moves/BotMovement.h"

#include <algorithm>
#include <string>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "common/Constants.h"
#include "common/GameModes.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "moves/PinMovement.h"
#include "rules/BoardGeometry.h"
#include "rules/MoveRules.h"

BotMovement* BotMovement::Instance = nullptr;

namespace {

int Dice() { return DiceController::instance ? DiceController::instance->DiceNumber : 0; }

bool NamedVariant() { return VariantOf(Constants::GameMode).has_value(); }

PinContainerHandller* Cont(const PinHandeller& pin) { return PinMovement::ContainerOf(&pin.object()); }

// The cell at path index j of a container, or none outside the path.
eng::Object* PathCell(const PinContainerHandller* cont, int j) {
  if (!cont || j < 0 || j >= int(cont->PinPath.size())) return nullptr;
  return cont->PinPath[size_t(j)].get();
}

bool OnCellObject(const BotMovement::PinMap& map, const eng::Object* cell) {
  if (!cell) return false;
  return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.first->CurrentBoardName == cell; });
}

bool OnCellNamed(const BotMovement::PinMap& map, const std::string& name) {
  return std::any_of(map.begin(), map.end(), [&](const auto& e) {
    return e.first->CurrentBoardName && e.first->CurrentBoardName->name == name;
  });
}

bool OnSafeCell(const PinHandeller& pin) { return pin.CurrentBoardName && pin.CurrentBoardName->tag == "StopPoint"; }

// The partner seat of a team-up seat, whose pins the computer does not weigh.
int PartnerContainerIndex(int seatOnTurn) { return rules::TeamUpPartner(seatOnTurn); }

// Scores in the order they were given: among equal scores the first given wins.
struct Scores {
  std::vector<std::pair<PinHandeller*, int>> given;
  bool Has(const PinHandeller* p) const {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == p; });
  }
  PinHandeller* Lowest() const {
    PinHandeller* best = nullptr;
    int score = 0;
    for (const auto& [p, s] : given)
      if (!best || s < score) {
        best = p;
        score = s;
      }
    return best;
  }
};

}  // namespace

// ---------------------------------------------------------------- lifecycle

void BotMovement::OnEnable() {
  Instance = this;
  GameController::BotChooser = [](int) { return Instance && Instance->OnAutoPlayBotSelectPinToMove(); };
}

void BotMovement::OnDisable() {
  if (Instance != this) return;
  Instance = nullptr;
  GameController::BotChooser = nullptr;
}

void BotMovement::OnDestroy() { OnDisable(); }

// ---------------------------------------------------------------- the lists

void BotMovement::BuildMovablePinsList(PinList& out) {
  out.clear();
  GameController* gc = GameController::instance;
  auto* cont = gc ? gc->Container(GameController::PlayerTurnIndex) : nullptr;
  if (!cont) return;
  for (const auto& p : cont->Pins)
    if (p && p->ChildCount() >= 2)
      if (auto* h = p->GetComponent<PinHandeller>()) out.push_back(h);
}

void BotMovement::BuildMatchedPinsPinList(PinMap& out) {
  out.clear();
  GameController* gc = GameController::instance;
  if (!gc) return;
  const bool teamUp = Constants::IsTeamUpEnabled && Constants::GamePlay == Constants::GamePlay_Local;
  const int partner = PartnerContainerIndex(GameController::PlayerTurnIndex);
  for (const auto& p : gc->GameBoardPins) {
    auto* h = p ? p->GetComponent<PinHandeller>() : nullptr;
    if (!h || !h->CurrentBoardName || h->PinWinStatus) continue;
    if (teamUp)
      if (auto* c = Cont(*h); c && c->ContanerIndex == partner) continue;
    out.emplace_back(h, p.get());
  }
}

eng::Object* BotMovement::LandingCell(const PinHandeller& pin, int diceNumber) {
  const PinContainerHandller* cont = Cont(pin);
  if (!cont) return nullptr;
  if (pin.CurrentBoardIndex == rules::kAtHome) return PathCell(cont, rules::kStartIndex);
  // Without the home column the pin goes round the loop again (see the walk of a move).
  return PathCell(cont, rules::Destination(pin.CurrentBoardIndex, diceNumber, cont->OpponentPinBite));
}

// ---------------------------------------------------------------- the decision

void BotMovement::Choose(PinHandeller* pin) {
  if (PinMovement::Instance) PinMovement::Instance->SelectedPin = pin ? &pin->object() : nullptr;
}

bool BotMovement::OnAutoPlayBotSelectPinToMove() {
  lastChoice_ = Choice::None;
  // Filled in place: the lists keep their capacity from one decision to the next.
  BuildMovablePinsList(MovablePinsList);
  BuildMatchedPinsPinList(MatchedPinsPinList);
  PinMovement* pm = PinMovement::Instance;
  if (MovablePinsList.empty() || !pm) return false;
  const PinList& m = MovablePinsList;
  const PinMap& map = MatchedPinsPinList;
  if (CheckIsDestinationPinOpponentPin(m, map))
    lastChoice_ = Choice::Destination;
  else if (CheckPinIsInHome(m))
    lastChoice_ = Choice::Home;
  else if (CheckMovablePinEnterToWinBox(m, map))
    lastChoice_ = Choice::WinBox;
  else if (CheckOnBackOpponentPinPositionISClose(m, map))
    lastChoice_ = Choice::BackThreat;
  else if (CheckOnFrontOpponentPinPositionISClose(m, map))
    lastChoice_ = Choice::FrontScan;
  else if (CheckMovablePinCloseToWinBox(m, map))
    lastChoice_ = Choice::CloseToWinBox;
  if (lastChoice_ == Choice::None) {
    // No check picks a pin although one may move: the seat would wait for a tap that never
    // comes. The first movable pin keeps the match going.
    eng::log::Info("computer seat " + std::to_string(GameController::PlayerTurnIndex) +
                   ": no check chose a pin; the first movable pin moves");
    Choose(m.front());
    lastChoice_ = Choice::FirstMovable;
  }
  HandOver(pm->SelectedPin.get());
  return true;
}

void BotMovement::HandOver(eng::Object* pin) {
  PinMovement* pm = PinMovement::Instance;
  auto* h = pin ? pin->GetComponent<PinHandeller>() : nullptr;
  if (!pm || !h) return;
  if (h->CurrentBoardIndex != rules::kAtHome) {
    pm->SetSelectedPin();
    return;
  }
  // Leaving home is a whole move at once, its end included, and the end of a move takes the
  // seat's movable markers away. The movable-pin search that asked for this choice counts those
  // markers right after it: handed over now, the search would find none and pass the turn as if
  // nothing could move (a six out of home then earns no further roll and the turn is handed on
  // twice). Handed over at the end of this frame, the search counts the pin first.
  handOver_ = StartSequence(HandOverAtEndOfFrame(pin));
}

eng::Sequence BotMovement::HandOverAtEndOfFrame(eng::Object* pin) {
  co_await eng::EndOfFrame();
  PinMovement* pm = PinMovement::Instance;
  if (pm && pm->SelectedPin == pin) pm->SetSelectedPin();
}

// (1) A pin whose move ends on a cell where some listed pin stands.
bool BotMovement::CheckIsDestinationPinOpponentPin(const PinList& movable, const PinMap& map) {
  if (map.empty()) return false;
  const int d = Dice();
  for (PinHandeller* p : movable) {
    const eng::Object* landing = LandingCell(*p, d);
    if (landing && OnCellNamed(map, landing->name)) {
      Choose(p);
      return true;
    }
  }
  return false;
}

// (2) A pin that can leave home.
bool BotMovement::CheckPinIsInHome(const PinList& movable) {
  for (PinHandeller* p : movable)
    if (p->CurrentBoardIndex == rules::kAtHome) {
      Choose(p);
      return true;
    }
  return false;
}

// (3) Pins near the win box: one whose way from its landing cell to the win cell is clear goes
// first; otherwise the one whose first blocking cell comes earliest.
bool BotMovement::CheckMovablePinEnterToWinBox(const PinList& movable, const PinMap& map) {
  if (map.empty() || !NamedVariant()) return false;
  const int d = Dice();
  Scores scores;
  int clear = 0;
  for (PinHandeller* p : movable) {
    const int c = p->CurrentBoardIndex;
    if (c < 46) continue;
    const PinContainerHandller* cont = Cont(*p);
    int score = 0;
    for (int j = c; j <= rules::kWinIndex; ++j)
      if (j - c >= d && OnCellObject(map, PathCell(cont, j))) {
        score = j;
        break;
      }
    if (score == 0) score = ++clear;
    scores.given.emplace_back(p, score);
  }
  PinHandeller* best = scores.Lowest();
  if (!best) return false;
  Choose(best);
  return true;
}

// (4) Pins that a listed pin could reach from behind: each listed pin looks at its own cell and
// the five ahead of it on its own path; the pin found nearest (lowest index) moves.
bool BotMovement::CheckOnBackOpponentPinPositionISClose(const PinList& movable, const PinMap& map) {
  if (map.empty()) return false;
  PinList candidates;
  for (PinHandeller* p : movable)
    if (p->CurrentBoardName && !OnSafeCell(*p)) candidates.push_back(p);
  if (candidates.empty()) return false;
  Scores scores;
  for (const auto& [e, obj] : map) {
    const int x = e->CurrentBoardIndex;
    if (x > 50) continue;
    const PinContainerHandller* cont = Cont(*e);
    const int end = std::min(x + 6, 51);
    for (int j = x; j < end; ++j) {
      const eng::Object* cell = PathCell(cont, j);
      if (!cell) continue;
      auto it = std::find_if(candidates.begin(), candidates.end(),
                             [&](PinHandeller* c) { return c->CurrentBoardName->name == cell->name; });
      if (it == candidates.end()) continue;
      PinHandeller* c = *it;
      const PinContainerHandller* cc = Cont(*c);
      if (c->CurrentBoardIndex <= 45 || (cc && cc->OpponentPinBite)) {
        if (!scores.Has(c)) scores.given.emplace_back(c, j);
        break;
      }
    }
  }
  PinHandeller* best = scores.Lowest();
  if (!best) return false;
  Choose(best);
  return true;
}

// (5) The front scan: the first occupied cell from a pin's own cell onwards. The pin's own cell
// always holds the pin itself, so as long as the seat's own pins are listed this scan ends at
// distance 0 and chooses nothing.
bool BotMovement::CheckOnFrontOpponentPinPositionISClose(const PinList& movable, const PinMap& map) {
  if (map.empty()) return false;
  const int d = Dice();
  Scores scores;
  for (PinHandeller* p : movable) {
    const int c = p->CurrentBoardIndex;
    if (c < 0 || c > 51) continue;  // a pin at home has no cells to scan
    const PinContainerHandller* cont = Cont(*p);
    const int end = std::min(c + 6, 51);
    for (int j = c; j < end; ++j)
      if (OnCellObject(map, PathCell(cont, j))) {
        if (j - c >= d) scores.given.emplace_back(p, j);
        break;
      }
  }
  PinHandeller* best = scores.Lowest();
  if (!best) return false;
  Choose(best);
  return true;
}

// (6) The last movable pin, leaving out pins that sit safely near the end of a loop they must go
// round again.
bool BotMovement::CheckMovablePinCloseToWinBox(const PinList& movable, const PinMap& map) {
  const int d = Dice();
  const bool named = NamedVariant();
  Scores kept;  // score 58 - index: the pin nearest the win cell scores lowest
  for (PinHandeller* p : movable) {
    const int c = p->CurrentBoardIndex;
    const PinContainerHandller* cont = Cont(*p);
    const bool closed = cont && !cont->OpponentPinBite;
    const bool leftOut = c > 45 && closed && (!named || OnSafeCell(*p) || c + d > 51);
    if (!leftOut) kept.given.emplace_back(p, 58 - c);
  }
  if (kept.given.empty()) return false;
  // Nearest the win cell first; a pin is taken when none of the cells it starts on or passes
  // holds a listed pin. Its own cell holds the pin itself, so while the seat's pins are listed
  // this never takes a pin.
  auto byScore = kept.given;
  std::stable_sort(byScore.begin(), byScore.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [p, s] : byScore) {
    (void)s;
    if (map.empty()) {
      Choose(p);
      return true;
    }
    const PinContainerHandller* cont = Cont(*p);
    bool occupied = false;
    for (int j = p->CurrentBoardIndex; j < p->CurrentBoardIndex + d && !occupied; ++j)
      occupied = OnCellObject(map, PathCell(cont, j));
    if (!occupied) {
      Choose(p);
      return true;
    }
  }
  if (PinMovement::Instance && PinMovement::Instance->SelectedPin) return false;
  Choose(kept.given.back().first);
  return true;
}
