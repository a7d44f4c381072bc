/*
 * Carries a chosen pin through its whole move. SetSelectedPin accepts one choice and, offline,
 * starts either the placement on the start cell or the cell-by-cell walk; online the choice is
 * sent off first. Both sequences end in PinMoveDone, which offline resolves captures, then looks
 * for a winner and asks for the next turn. The layout functions rebuild each resting place from
 * the pin's CorrespondingPositionX/Z, so a move must store those before calling them.
 */
#include "moves/PinMovement.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/GameSounds.h"
#include "board/PinAnimator.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "common/GameModes.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "rules/MoveRules.h"

PinMovement* PinMovement::Instance = nullptr;
// Static, so it outlives a scene and Awake has to reset it. While it is true SetSelectedPin
// ignores further choices and ComputerSeat makes none.
bool PinMovement::PinMove = false;
// Set by a pin reaching the win cell and by a finished capture. A capture sets it only after the
// walk home, so its value for a move is settled once Busy() is false.
bool PinMovement::IsRepeatMyTurn = false;

namespace {
bool Offline() { return Constants::GamePlay == Constants::GamePlay_Local; }
PinHandeller* H(eng::Object* o) { return o ? o->GetComponent<PinHandeller>() : nullptr; }

// A pin walking back home leaves the tinted loop cells it passes white.
void WhitenPassedCell(eng::Object& cell) {
  if (cell.tag != "3D") return;
  if (auto* r = cell.GetComponent<eng::MeshRenderer>()) r->material().color = eng::Color::White();
}

// Keeps Busy() true while a move's sequence runs.
struct RunningGuard {
  // A count, not a flag, because sequences nest: PinBite holds one guard while it waits for
  // PinBackToHomeAnimation, which holds another. As a local of the sequence it is released on
  // every co_return too.
  int& n;
  explicit RunningGuard(int& c) : n(c) { ++n; }
  ~RunningGuard() { --n; }
};
}  // namespace

void PinMovement::Awake() {
  Instance = this;
  PinMove = false;
  IsRepeatMyTurn = false;
  EmptyMovablePins = false;
}

void PinMovement::OnDestroy() {
  // A newer instance may already have registered itself; that one must stay.
  if (Instance == this) Instance = nullptr;
}

// The placement out of home takes no guard because it never waits; a capture it triggers is still
// counted through PinBite.
bool PinMovement::Busy() const { return running_ > 0; }

PinContainerHandller* PinMovement::ContainerOf(eng::Object* pin) {
  // A pin belongs to the container that is its direct parent, so reparenting a pin would cut it
  // off from its path.
  return pin && pin->Parent() ? pin->Parent()->GetComponent<PinContainerHandller>() : nullptr;
}

// Goes through world space, so pin and cell need not share a parent. The pin's localPosition
// follows, and callers read their resting position from it afterwards.
void PinMovement::PutAt(eng::Object& pin, eng::Object& cell) { pin.SetWorldPosition(cell.WorldPosition()); }

void PinMovement::SendHome(PinHandeller& pin) {
  eng::Object& o = pin.object();
  pin.CurrentBoardIndex = rules::kAtHome;
  // Without a cell the pin drops out of the capture search and of ResizeAllPins, which would
  // otherwise pull it back onto the board. PinWinStatus is left as it is.
  pin.CurrentBoardName = nullptr;
  o.transform.localPosition = pin.PinHomePosition;
  o.transform.localScale = eng::Vec3::One();
  pin.CorrespondingPositionX = o.transform.localPosition.x;
  pin.CorrespondingPositionZ = o.transform.localPosition.z;
  if (pin.BaseBoard) pin.BaseBoard->SetActive(true);
}

// ---------------------------------------------------------------- choosing and starting

void PinMovement::SetSelectedPin() {
  if (!SelectedPin || SelectedPin->ChildCount() < 2) return;  // no movable marker
  if (PinMove) return;                                         // one choice per roll
  // Set before the move starts: leaving home runs to its very end inside OnPinClick, turn change
  // included, so setting it afterwards would come too late.
  PinMove = true;
  if (Offline()) {
    OnPinClick();
    return;
  }
  // Online the choice goes to the server; the pin moves when the server's move arrives.
  if (GameController::instance) GameController::instance->SendPinSelected(*this);
}

// Hides the seat's markers and then starts the move as well. The markers are only hidden here;
// PinMoveDone destroys them.
void PinMovement::DisableRoundAnimationFromPins() {
  auto* cont = ContainerOf(SelectedPin.get());
  if (cont)
    for (const auto& p : cont->Pins)
      if (p && p->ChildCount() >= 2) p->Child(1)->SetActive(false);
  auto* h = H(SelectedPin.get());
  if (!h) return;
  if (h->CurrentBoardIndex < 0)
    StartSequence(MovePinContainerToHome());
  else
    StartSequence(MovePinHomeToDestination());
}

void PinMovement::OnPinClick() {
  // The move starts before the clean-up below. A walk has by then run up to its first wait, and
  // the layout puts its pin back at its stored resting place; the walk blends from wherever the
  // pin is, so it still arrives.
  DisableRoundAnimationFromPins();
  OffAllPinsCollider();
  GameController* gc = GameController::instance;
  if (!gc) return;
  for (const auto& seat : gc->gamePlayers)
    for (const auto& p : seat->Pins) {
      if (auto* c = p->GetComponent<eng::BoxCollider>()) c->SetEnabled(false);
      if (auto* a = p->GetComponent<PinAnimator>()) a->SetEnabled(false);
      p->transform.localScale = eng::Vec3::One();
    }
  ResizeAllPins();
  // Won pins keep their place in the win box; their scale comes back with the layout too.
  ResizeAllWinPins();
}

// Contains no wait, so the placement and everything PinMoveDone does run inside the StartSequence
// call.
eng::Sequence PinMovement::MovePinContainerToHome() {
  PinHandeller* h = H(SelectedPin.get());
  auto* cont = ContainerOf(SelectedPin.get());
  if (!h || !cont || cont->PinPath.size() < 2) co_return;
  PlayGameSound(GameSound::StopPoint);
  eng::Object& pin = h->object();
  PutAt(pin, *cont->PinPath[1]);
  pin.transform.localScale = eng::Vec3::One();
  h->CurrentBoardIndex = rules::kStartIndex;
  h->CurrentBoardName = cont->PinPath[1];
  // Stored after PutAt and before ResizeAllPins, which would otherwise lay the pin out at its old
  // home position.
  h->CorrespondingPositionX = pin.transform.localPosition.x;
  h->CorrespondingPositionZ = pin.transform.localPosition.z;
  h->SyncState();
  ResizeAllPins();
  PinMoveDone();
}

eng::Sequence PinMovement::MovePinHomeToDestination() {
  RunningGuard guard(running_);
  PinHandeller* h = H(SelectedPin.get());
  auto* cont = ContainerOf(SelectedPin.get());
  GameController* gc = GameController::instance;
  // The loop below indexes PinPath without further size checks and relies on this one.
  if (!h || !cont || !gc || cont->PinPath.size() < size_t(rules::kPathLength)) co_return;
  eng::Object& pin = h->object();
  const bool offline = Offline();
  const int dice = DiceController::instance ? DiceController::instance->DiceNumber : 0;
  // Not wrapped at the end of the loop: offline, a pin at 49 with a roll of 4 gets 53.
  const int Destination = offline ? h->CurrentBoardIndex + dice : gc->posTo;
  pin.transform.localScale = eng::Vec3::One();
  int i = h->CurrentBoardIndex;
  // i counts steps without wrapping, while CurrentBoardIndex holds the real path index. From 49
  // with a roll of 4 and OpponentPinBite false, the pin visits 50, 51, 0 and 1, and i ends at 53.
  // With OpponentPinBite true it visits 50, 51, 52 and 53.
  while (i < Destination) {
    eng::Object* cell = nullptr;
    if (cont->OpponentPinBite || i <= 50) {
      if (i + 1 > rules::kWinIndex) break;  // never beyond the win cell, whatever was asked
      cell = cont->PinPath[size_t(i + 1)].get();
      // Advanced before the hop, whereas CurrentBoardName changes only after it: during a hop the
      // index names the cell being entered and the name still the cell being left.
      h->CurrentBoardIndex = i + 1;
    } else {
      if (i - 51 > rules::kWinIndex) break;
      cell = cont->PinPath[size_t(i - 51)].get();
      h->CurrentBoardIndex = i - 51;
    }
    PlayGameSound(GameSound::PinMove);
    // Seconds per hop; ActionTime is divided by 1000 to match.
    const double T = offline ? 0.18 : double(gc->ActionTime) / 1000.0;
    double t = 0;
    // The board stands still under a hop: the cell's position and the pin's frame of reference
    // are taken once per hop, not in every frame of it.
    const eng::Vec3 target = cell->WorldPosition();
    const eng::Mat4 toWorld = pin.Parent() ? pin.Parent()->WorldMatrix() : eng::Mat4::Identity();
    const eng::Mat4 toLocal = toWorld.Inverse();
    while (t < T) {
      t += engine().time().unscaledDeltaTime;
      // The step is per frame, so growth and shrinkage need not cancel; the scale is set back to
      // one after each hop.
      const float step = t < T / 2 ? 0.015f : -0.015f;
      pin.transform.localScale = pin.transform.localScale + eng::Vec3{step, step, step};
      const float f = float(std::min(1.0, t / T));
      const eng::Vec3 now = toWorld.TransformPoint(pin.transform.localPosition);
      // Blends from the present position, not from the hop's start, so the pin speeds up towards
      // the cell. With T = 0.18 and frames of 0.06 s, f is 1/3, 2/3 and 1, leaving 2/3, 2/9 and
      // then none of the distance.
      pin.transform.localPosition = toLocal.TransformPoint(eng::Lerp(now, target, f));
      co_await eng::NextFrame();
    }
    PutAt(pin, *cell);
    pin.transform.localScale = eng::Vec3::One();
    ++i;
    h->CurrentBoardName = cell;
  }
  h->CorrespondingPositionX = pin.transform.localPosition.x;
  h->CorrespondingPositionZ = pin.transform.localPosition.z;
  if (h->CurrentBoardName && h->CurrentBoardName->tag == "StopPoint") PlayGameSound(GameSound::StopPoint);
  // The index reached is tested too, because a pin that goes round the loop again has a high
  // Destination but ends on a low index.
  if (Destination >= rules::kWinIndex && h->CurrentBoardIndex >= rules::kWinIndex) {
    PinWin = true;
    IsRepeatMyTurn = true;
    gc->StartPlayWinPartical();
    // Must be set before ResizeAllWinPins, which places only pins with this flag, and before
    // PinMoveDone, whose winner check counts it.
    h->PinWinStatus = true;
    ResizeAllWinPins();
  } else {
    ResizeAllPins();
  }
  destination = Destination;
  PinMoveDone();
}

void PinMovement::PinMoveDone() {
  // The markers go at the end of the frame, like every destruction: a search for movable pins
  // that is still counting in this frame (a move made from inside it) still sees them.
  if (auto* cont = ContainerOf(SelectedPin.get()))
    for (const auto& p : cont->Pins)
      if (p && p->ChildCount() >= 2) p->Child(1)->Destroy();
  // Without a capture this finishes at once. With one, the walk home goes on over later frames
  // while the lines below already run, and Busy() stays true until it ends.
  if (Offline()) GetMatchedPinsOnSameBoardCell();
  CheckWinner();
  OffAllPinsCollider();
  if (Offline()) {
    if (DiceController::instance) DiceController::instance->StartAssignNextTurn();
    return;
  }
  SendPositionOfPinsToServer();
}

void PinMovement::OffAllPinsCollider() {
  if (!GameController::instance) return;
  // ComputerSeat takes a pin with this flag as still on offer, so a stale one could trigger
  // another choice.
  for (const auto& p : GameController::instance->GameBoardPins)
    if (auto* h = H(p.get())) h->IsPinValidToClick = false;
}

void PinMovement::SendPositionOfPinsToServer() {
  // Online the flags end with the move, so a repeat turn set by a winning walk does not outlast
  // PinMoveDone.
  IsRepeatMyTurn = false;
  pinbite = false;
  PinWin = false;
}

// ---------------------------------------------------------------- captures

void PinMovement::GetMatchedPinsOnSameBoardCell() {
  MatchedPinsPinList.clear();
  MatchedPinsList.clear();
  GameController* gc = GameController::instance;
  if (!gc) return;
  for (const auto& p : gc->GameBoardPins)
    if (auto* h = H(p.get()); h && h->CurrentBoardName && !h->PinWinStatus) MatchedPinsPinList.push_back(h);
  if (MatchedPinsPinList.empty()) return;
  // Cells are told apart by name, in the order they are first met.
  GroupPinsByCell(MatchedPinsPinList, [](const PinHandeller& a, const PinHandeller& b) {
    // Both cells were just seen alive (the list above).
    return a.CurrentBoardName.Unchecked()->name == b.CurrentBoardName.Unchecked()->name;
  });
  // Only cells with two or more pins are kept, cell after cell. Pins on cells A, B, A, C, B give
  // the list A, A, B, B.
  for (size_t g = 0; g < groupFirst_.size(); ++g) {
    size_t n = 0;
    for (auto& [h, group] : grouped_) n += group == g;
    if (n < 2) continue;
    for (auto& [h, group] : grouped_)
      if (group == g) MatchedPinsList.push_back(h);
  }
  if (MatchedPinsList.empty()) return;
  StartSequence(PinBite());
}

eng::Sequence PinMovement::PinBite() {
  RunningGuard guard(running_);
  PinHandeller* mover = H(SelectedPin.get());
  // No capture happens on a "StopPoint" cell; pins there simply share it.
  if (mover && mover->CurrentBoardName && mover->CurrentBoardName->tag != "StopPoint") {
    const std::string cell = mover->CurrentBoardName->name;
    std::vector<PinHandeller*> taken;
    std::vector<int> owners;
    for (auto* h : MatchedPinsList)
      if (h->CurrentBoardName && h->CurrentBoardName->name == cell) {
        // taken and owners grow in step, because CapturedPins answers with positions in owners
        // that are used to index taken.
        taken.push_back(h);
        owners.push_back(h->CorrespondingPinContainerIndex);
      }
    // A mode that names no variant captures by Classic rules, while CheckWinner falls back to
    // Quick; the two defaults are not interchangeable.
    const auto variant = VariantOf(Constants::GameMode).value_or(rules::Variant::Classic);
    std::vector<PinHandeller*> captured;
    for (int k : rules::CapturedPins(owners, mover->CorrespondingPinContainerIndex, false, variant))
      captured.push_back(taken[size_t(k)]);
    if (!captured.empty()) {
      eng::SequenceHandle home = StartSequence(PinBackToHomeAnimation(captured));
      // Waiting matters: only once the captured pins have lost their cell can the layout below
      // give the remaining pins their proper size. Without a capture the layout stacks the pins
      // that now share the cell.
      co_await eng::WaitFor(home);
    }
  }
  ResizeAllPins();
}

eng::Sequence PinMovement::PinBackToHomeAnimation(std::vector<PinHandeller*> OpponentContainerPinCount) {
  RunningGuard guard(running_);
  // The list is held by value, since the sequence outlives the call that started it.
  std::vector<PinHandeller*> pins = std::move(OpponentContainerPinCount);
  if (pins.empty()) co_return;
  pinbite = true;
  PinHit = true;
  // The captured pins stand on one cell, so they walk back together along the first one's path;
  // SendHome then takes each to its own home position.
  PinHandeller* guide = pins.front();
  PinContainerHandller* guideCont = ContainerOf(&guide->object());
  if (auto* own = ContainerOf(SelectedPin.get())) own->UnblockCell();
  for (auto* p : pins) p->object().transform.localScale = eng::Vec3::One();
  PlayGameSound(GameSound::BiteSound);
  int i = std::min(guide->CurrentBoardIndex, rules::kWinIndex);
  // From index 5 the pins pass cells 4, 3, 2 and 1 and then jump home. From index 1 or 0 they go
  // home without a walk.
  while (guideCont && i > 1) {
    eng::Object* cell = guideCont->PinPath[size_t(i - 1)].get();
    for (auto* p : pins) PutAt(p->object(), *cell);
    WhitenPassedCell(*cell);
    co_await eng::Seconds(0.02);
    --i;
  }
  for (auto* p : pins) SendHome(*p);
  IsRepeatMyTurn = true;
}

// ---------------------------------------------------------------- winning

int PinMovement::CheckWinningStatus(int playerTurnIndex) {
  GameController* gc = GameController::instance;
  if (!gc || playerTurnIndex < 0 || playerTurnIndex > 3) return 0;
  eng::Object* cont = gc->PinContainerObjects[size_t(playerTurnIndex)].get();
  int count = 0;
  for (size_t k = 0; cont && k < cont->ChildCount(); ++k)
    if (auto* h = H(cont->Child(k)); h && h->PinWinStatus) {
      ++count;
      // Counting has this side effect: offline, any call that finds a fourth won pin shows the
      // popup.
      if (count == 4 && Offline()) gc->ShowOfflineWinPopup(playerTurnIndex);
    }
  return count;
}

void PinMovement::CheckWinner() {
  const int t = GameController::PlayerTurnIndex;
  if (!Constants::IsTeamUpEnabled) {
    CheckWinningStatus(t);
    return;
  }
  const int p = rules::TeamUpPartner(t);
  // Both counts are taken before pins are sent home. SendHome does not change PinWinStatus, so
  // they stay right below.
  const int own = CheckWinningStatus(t);
  const int partner = CheckWinningStatus(p);
  // A text that names no variant finishes a team-up seat as Quick does.
  const int f = rules::TeamUpFinishingCount(VariantOf(Constants::GameMode).value_or(rules::Variant::Quick));
  auto sendHome = [](int seat) {
    auto* cont = GameController::instance ? GameController::instance->Container(seat) : nullptr;
    if (!cont) return;
    for (const auto& o : cont->Pins)
      if (auto* h = H(o.get()); h && !h->PinWinStatus && h->CurrentBoardIndex != rules::kAtHome) SendHome(*h);
  };
  if (own == f) sendHome(t);
  if (partner == f) sendHome(p);
  // A Quick team whose two seats have each finished has won. Without this a Quick team-up
  // match could never end: a finished seat's pins go home after every move of its team, so
  // no seat ever gets the four won pins that show the popup.
  if (f < 4 && own >= f && partner >= f && Offline() && GameController::instance)
    GameController::instance->ShowOfflineWinPopup(t);
}

// ---------------------------------------------------------------- layouts

// Fills groupFirst_ with the first pin of each cell, cells in the order first met, and grouped_
// with each pin and the number of its cell's group, pins in the order given.
template <class SameCell>
void PinMovement::GroupPinsByCell(const std::vector<PinHandeller*>& pins, SameCell sameCell) {
  // Both lists are scratch space shared by the capture search and ResizeAllPins; read them before
  // the next grouping overwrites them. Pins on cells A, B, A get groups 0, 1, 0.
  groupFirst_.clear();
  grouped_.clear();
  for (PinHandeller* h : pins) {
    size_t g = 0;
    while (g < groupFirst_.size() && !sameCell(*groupFirst_[g], *h)) ++g;
    if (g == groupFirst_.size()) groupFirst_.push_back(h);
    grouped_.push_back({h, g});
  }
}

void PinMovement::ResizeAllPins() {
  GameController* gc = GameController::instance;
  if (!gc) return;
  onBoard_.clear();
  for (const auto& o : gc->GameBoardPins)
    if (auto* h = H(o.get()); h && h->CurrentBoardName && !h->PinWinStatus) onBoard_.push_back(h);
  // Every listed pin's cell was just seen alive, and an id names one object for ever: the
  // grouping compares ids instead of asking the object table again for every pair.
  GroupPinsByCell(onBoard_, [](const PinHandeller& a, const PinHandeller& b) {
    return a.CurrentBoardName.id() == b.CurrentBoardName.id();
  });
  groupSize_.assign(groupFirst_.size(), 0);
  for (auto& [h, group] : grouped_) ++groupSize_[group];
  groupNext_.assign(groupFirst_.size(), 0);
  for (auto& [h, group] : grouped_) {
    const int n = groupSize_[group];
    // Groups of ten or more get no layout: their pins keep their present scale and position.
    if (n >= 10) continue;
    // The pin's place within its stack, in board order: two pins on a cell get 0 and 1. A lone pin
    // keeps scale 1 and no offset.
    const int k = groupNext_[group]++;
    eng::Transform& tr = h->object().transform;
    float s = 1;
    rules::Offset off;
    if (n >= 2) rules::StackLayout(n, k, s, off);
    tr.localScale = {s, s, s};
    // Offsets are added to the stored resting position, not to the present one, so repeated calls
    // do not make pins drift.
    tr.localPosition = {h->CorrespondingPositionX + off.dx, rules::kRestHeight, h->CorrespondingPositionZ + off.dz};
  }
}

void PinMovement::ResizeAllWinPins() {
  GameController* gc = GameController::instance;
  if (!gc) return;
  std::array<std::vector<PinHandeller*>, 4>& won = wonByBox_;
  for (auto& box : won) box.clear();
  bool any = false;
  for (const auto& o : gc->GameBoardPins) {
    auto* h = H(o.get());
    if (!h || !h->PinWinStatus) continue;
    any = true;
    const int b = h->CorrespondingPinContainerIndex;
    // A won pin whose container index is outside 0 to 3 belongs to no box and stays where it is.
    if (b >= 0 && b <= 3) won[size_t(b)].push_back(h);
  }
  if (!any) return;
  for (int b = 0; b < 4; ++b) {
    const int n = int(won[size_t(b)].size());
    for (int k = 0; k < n; ++k) {
      PinHandeller* h = won[size_t(b)][size_t(k)];
      float s = 0;
      rules::Offset off;
      if (!rules::WinBoxLayout(n, b, k, s, off)) continue;
      eng::Transform& tr = h->object().transform;
      // A scale still at 0 means the layout gave none, and the pin keeps its own.
      if (s > 0) tr.localScale = {s, s, s};
      tr.localPosition = {h->CorrespondingPositionX + off.dx, rules::kWinBoxHeight, h->CorrespondingPositionZ + off.dz};
    }
  }
}

eng::Sequence PinMovement::OnlinePinBackToHome(Online_PinBite pinBiteResponse) {
  RunningGuard guard(running_);
  GameController* gc = GameController::instance;
  PlayerController* owner = gc ? gc->GetPlayer(pinBiteResponse.UserId) : nullptr;
  // The message's pin index is checked against the seat's pins before it is used as a subscript.
  if (!owner || pinBiteResponse.BitePinIndex < 0 || size_t(pinBiteResponse.BitePinIndex) >= owner->Pins.size()) {
    eng::log::Warn("server capture names no seat or pin: ignored");
    co_return;
  }
  PlayGameSound(GameSound::BiteSound);
  eng::Object* pinObj = owner->Pins[size_t(pinBiteResponse.BitePinIndex)].get();
  PinHandeller* pin = H(pinObj);
  PinContainerHandller* cont = ContainerOf(pinObj);
  int i = std::min(pin->CurrentBoardIndex, rules::kWinIndex);
  // Steps back like the offline walk home, but one cell per frame.
  while (cont && i > 1) {
    eng::Object* cell = cont->PinPath[size_t(i - 1)].get();
    PutAt(*pinObj, *cell);
    WhitenPassedCell(*cell);
    co_await eng::NextFrame();
    --i;
  }
  pinObj->transform.localPosition = pin->PinHomePosition;
  pin->CurrentBoardName = nullptr;
  pin->CurrentBoardIndex = rules::kAtHome;
  pinObj->transform.localScale = eng::Vec3::One();
  if (PlayerController* by = gc->GetPlayer(pinBiteResponse.BiteBy_UserId); by && !by->Pins.empty())
    if (auto* byCont = ContainerOf(by->Pins.front().get())) {
      // From now on the capturing seat's pins walk past index 50 towards the win cell instead of
      // going round the loop again.
      byCont->OpponentPinBite = true;
      byCont->UnblockCell();
    }
  // The captured pin no longer has a cell, so the pins left on it are laid out for the smaller
  // group.
  ResizeAllPins();
}
