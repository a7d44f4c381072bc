/*
 * Plays a chosen pin's move on the board and then hands the turn on. SetSelectedPin passes an
 * online choice to the controller; offline it has the rules play it, stores the path in walk_ and
 * walkWins_ and calls OnPinClick, which starts either the step out of home or the cell-by-cell
 * walk. Both sequences end in PinMoveDone, which deals with captures, the winner and the turn.
 * SelectedPin and the walk must therefore be set before OnPinClick. Moves record each pin's cell
 * and resting position, and the layout methods place the pins from those records.
 */
#include "moves/PinMovement.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/GameSounds.h"
#include "board/MatchSession.h"
#include "board/PinAnimator.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "board/PlayerController.h"
#include "common/Constants.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "rules/BoardGeometry.h"
#include "rules/Walk.h"

namespace {
// Gives null both for a null object and for one without the component, so callers need just one
// test.
PinHandeller* H(eng::Object* o) { return o ? o->GetComponent<PinHandeller>() : nullptr; }

// A pin walking back home leaves the tinted loop cells it passes white.
void WhitenPassedCell(eng::Object& cell) {
  // Cells with another tag keep their colour.
  if (cell.tag != "3D") return;
  if (auto* r = cell.GetComponent<eng::MeshRenderer>()) r->material().color = eng::Color::White();
}

// Keeps Busy() true while a move's sequence runs.
struct RunningGuard {
  // A count, not a flag, because sequences nest: CaptureWalk holds one guard while the
  // PinBackToHomeAnimation it waits for holds another, so the count goes 1, 2, 1, 0 and Busy()
  // stays true throughout.
  int& n;
  explicit RunningGuard(int& c) : n(c) { ++n; }
  ~RunningGuard() { --n; }
};
}  // namespace

// MovePinContainerToHome takes no guard: it has no wait in it, so it is over in a single step.
bool PinMovement::Busy() const { return running_ > 0; }

// Works only while a pin is a direct child of its container's object; a pin without a parent gives
// null.
PinContainerHandller* PinMovement::ContainerOf(eng::Object* pin) {
  return pin && pin->Parent() ? pin->Parent()->GetComponent<PinContainerHandller>() : nullptr;
}

// Moves the pin in world space only. Its index, its cell and its resting position stay as they
// were, so the caller has to update them.
void PinMovement::PutAt(eng::Object& pin, eng::Object& cell) { pin.SetWorldPosition(cell.WorldPosition()); }

// Resets the picture and the records together. Clearing CurrentBoardName takes the pin out of
// ResizeAllPins, which would otherwise lay it out on the board again, and the resting position is
// read after the pin has been put back.
void PinMovement::SendHome(PinHandeller& pin) {
  eng::Object& o = pin.object();
  pin.CurrentBoardIndex = rules::kAtHome;
  pin.CurrentBoardName = nullptr;
  o.transform.localPosition = pin.PinHomePosition;
  o.transform.localScale = eng::Vec3::One();
  pin.CorrespondingPositionX = o.transform.localPosition.x;
  pin.CorrespondingPositionZ = o.transform.localPosition.z;
  if (pin.BaseBoard) pin.BaseBoard->SetActive(true);
}

// ---------------------------------------------------------------- choosing and starting

PinHandeller* PinMovement::RulesPin(int seat, int pin) const {
  // Turns a seat and pin number from the rules into the scene's pin. A missing controller,
  // container or index gives null, which callers skip; the test for a negative number comes before
  // the cast to size_t, where -1 would become a huge index.
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  auto* cont = gc ? gc->Container(seat) : nullptr;
  if (!cont || pin < 0 || size_t(pin) >= cont->Pins.size()) return nullptr;
  return H(cont->Pins[size_t(pin)].get());
}

void PinMovement::SetSelectedPin() {
  if (!SelectedPin || SelectedPin->ChildCount() < 2) return;  // no movable marker
  MatchSession& s = *Session;
  // The flag is the lock on choosing: it is set before the choice goes anywhere, so a second click
  // during the same roll ends here. Online, EventController clears it when the server answers.
  if (s.PinMove) return;  // one choice per roll
  s.PinMove = true;
  GameController* gc = s.Controller.get();
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  if (!s.Offline()) {
    // Online the choice goes to the server; the pin moves when the server's move arrives.
    gc->SendPinSelected(*this);
    return;
  }
  // Offline the rules make the move; the scene walks the outcome.
  PinContainerHandller* cont = ContainerOf(SelectedPin.get());
  // The rules know a pin by numbers, so both are looked up: the seat is the container's place
  // among the four, the pin its place in that container's list. Either stays -1 when there is no
  // match.
  int seat = -1, pin = -1;
  for (int c = 0; c < 4 && cont; ++c)
    if (gc->Container(c) == cont) seat = c;
  for (size_t k = 0; cont && k < cont->Pins.size(); ++k)
    if (cont->Pins[k] == SelectedPin) pin = int(k);
  // Read before s.Move, so that the path is worked out with the home column as it stood when the
  // pin set off.
  const bool open = s.HomeColumnOpen(seat);
  const rules::MoveOutcome& mv = s.Move(pin);
  // A refused move gives the lock back, so that another pin can be chosen for the same roll.
  if (!ENG_ASSERT(mv.ok() && mv.seat == seat, "a chosen pin is one the rules offered the seat on turn")) {
    eng::log::Warn(std::string("pin choice not played: ") + rules::ToString(mv.error));
    s.PinMove = false;
    return;
  }
  // The path is worked out apart from the move, so its last index is checked against the cell
  // where the rules put the pin; otherwise the scene and the rules would drift apart. Leaving home
  // does not read it.
  walk_ = rules::WalkPath(mv.from, mv.dice, open);
  ENG_ASSERT(!walk_.empty() && walk_.back() == mv.to, "the walk ends where the rules put the pin");
  walkWins_ = mv.reachedWin;
  OnPinClick();
}

// Call this before OnPinClick. Replacing the stored path does not disturb a walk already under
// way, which runs on its own copy.
void PinMovement::SetWalk(std::vector<int> path, bool reachesWin) {
  walk_ = std::move(path);
  walkWins_ = reachesWin;
}

// Stopping a walk also skips the SendHome calls at its end, so they are made here for all the pins
// of that walk, not just the one about to move. Otherwise the others would be left standing on the
// cell they had reached.
void PinMovement::FinishWalkHome(PinHandeller& pin) {
  for (size_t w = 0; w < walksHome_.size(); ++w) {
    WalkHome& walk = walksHome_[w];
    if (walk.handle.done() || std::find(walk.pins.begin(), walk.pins.end(), &pin) == walk.pins.end()) continue;
    StopSequence(walk.handle);
    for (PinHandeller* p : walk.pins) SendHome(*p);
  }
  std::erase_if(walksHome_, [](const WalkHome& w) { return w.handle.done(); });
}

// Besides hiding the markers (child 1 of each pin in the container) this starts the move itself.
// The markers are just switched off here; PinMoveDone destroys them.
void PinMovement::DisableRoundAnimationFromPins() {
  auto* cont = ContainerOf(SelectedPin.get());
  if (cont)
    for (const auto& p : cont->Pins)
      if (p && p->ChildCount() >= 2) p->Child(1)->SetActive(false);
  auto* h = H(SelectedPin.get());
  if (!ENG_ASSERT(h, "a chosen pin is a pin")) return;
  // A negative index means the pin is in its home area. SendHome restores that state, so a
  // captured pin that moves again takes this branch.
  if (h->CurrentBoardIndex < 0)
    StartSequence(MovePinContainerToHome());
  else
    StartSequence(MovePinHomeToDestination());
}

// The walk home must be finished before the branch on CurrentBoardIndex is taken. The walk back
// moves only the picture: a pin captured at index 20 still says 20 until SendHome, and would be
// walked along the path instead of being lifted out of home.
void PinMovement::OnPinClick() {
  // A pin that the rules sent home while its walk there still runs starts from home.
  if (auto* h = H(SelectedPin.get()); h && Session->Offline()) FinishWalkHome(*h);
  DisableRoundAnimationFromPins();
  OffAllPinsCollider();
  GameController* gc = Session->Controller.get();
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  // Clicks and pin animation stop for all seats, not just the one moving. The scale goes back to
  // one here, which also undoes the shrinking of pins that share a cell, so both layouts have to
  // run afterwards.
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

eng::Sequence PinMovement::MovePinContainerToHome() {
  PinHandeller* h = H(SelectedPin.get());
  auto* cont = ContainerOf(SelectedPin.get());
  // The length check guards the fixed index into PinPath below; a container whose path is not
  // filled in ends the move here.
  if (!ENG_ASSERT(h && cont && cont->PinPath.size() == size_t(rules::kPathLength), "a pin of a container with its path"))
    co_return;
  PlayGameSound(GameSound::StopPoint);
  eng::Object& pin = h->object();
  // The literal 1 and kStartIndex describe the same cell and must stay in step.
  PutAt(pin, *cont->PinPath[1]);
  pin.transform.localScale = eng::Vec3::One();
  h->CurrentBoardIndex = rules::kStartIndex;
  h->CurrentBoardName = cont->PinPath[1];
  // This is the resting position in the parent's space, the centre of the cell. ResizeAllPins adds
  // its offsets to these values and not to the current position, so laying out twice does not push
  // a pin further away.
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
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  if (!ENG_ASSERT(h && cont && gc && cont->PinPath.size() == size_t(rules::kPathLength),
                  "a pin of a container with its path, in a scene with a controller"))
    co_return;
  eng::Object& pin = h->object();
  const bool offline = Session->Offline();
  // The walk of this move; a move started while this one walks has its own.
  const std::vector<int> path = walk_;
  const bool wins = walkWins_;
  pin.transform.localScale = eng::Vec3::One();
  for (const int next : path) {
    eng::Object* cell = cont->PinPath[size_t(next)].get();
    // The index changes as the hop begins, the cell only once the pin has landed.
    h->CurrentBoardIndex = next;
    PlayGameSound(GameSound::PinMove);
    // Seconds per hop. ActionTime is in milliseconds, so a value of 250 gives 0.25.
    const double T = offline ? 0.18 : double(gc->ActionTime) / 1000.0;
    double t = 0;
    // The board stands still under a hop: the cell's position and the pin's frame of reference
    // are taken once per hop, not in every frame of it.
    const eng::Vec3 target = cell->WorldPosition();
    const eng::Mat4 toWorld = pin.Parent() ? pin.Parent()->WorldMatrix() : eng::Mat4::Identity();
    const eng::Mat4 toLocal = toWorld.Inverse();
    // Unscaled time keeps the hop's length independent of the game's time scale. The scale changes
    // by a fixed step per frame, so it seldom returns exactly to one: with 0.18 s at 60 frames a
    // second, five frames grow it to 1.075 and six shrink it to 0.985. The reset after the loop is
    // needed for that reason.
    while (t < T) {
      t += engine().time().unscaledDeltaTime;
      const float step = t < T / 2 ? 0.015f : -0.015f;
      pin.transform.localScale = pin.transform.localScale + eng::Vec3{step, step, step};
      // The blend starts from where the pin is now, not from where the hop began, so each frame
      // covers the share f of the distance still left. The cap at 1 makes the last frame land on
      // the target however long that frame was.
      const float f = float(std::min(1.0, t / T));
      const eng::Vec3 now = toWorld.TransformPoint(pin.transform.localPosition);
      pin.transform.localPosition = toLocal.TransformPoint(eng::Lerp(now, target, f));
      co_await eng::NextFrame();
    }
    // Sets the exact cell position, without the rounding of the trip through the inverse matrix.
    PutAt(pin, *cell);
    pin.transform.localScale = eng::Vec3::One();
    h->CurrentBoardName = cell;
  }
  h->CorrespondingPositionX = pin.transform.localPosition.x;
  h->CorrespondingPositionZ = pin.transform.localPosition.z;
  if (h->CurrentBoardName && h->CurrentBoardName->tag == "StopPoint") PlayGameSound(GameSound::StopPoint);
  if (wins) {
    // PinWinStatus has to be set before the win layout, which collects pins by it; the same flag
    // keeps the pin out of ResizeAllPins from then on.
    Session->IsRepeatMyTurn = true;
    gc->StartPlayWinPartical();
    h->PinWinStatus = true;
    ResizeAllWinPins();
  } else {
    ResizeAllPins();
  }
  PinMoveDone();
}

void PinMovement::PinMoveDone() {
  // The markers go at the end of the frame, like every destruction: a search for movable pins
  // that is still counting in this frame (a move made from inside it) still sees them.
  if (auto* cont = ContainerOf(SelectedPin.get()))
    for (const auto& p : cont->Pins)
      if (p && p->ChildCount() >= 2) p->Child(1)->Destroy();
  MatchSession& s = *Session;
  // Offline the session's last outcome says who was captured or taken off. Online captures arrive
  // as an event of their own, through OnlinePinBackToHome.
  if (s.Offline()) {
    const rules::MoveOutcome& mv = s.LastMove();
    std::vector<PinHandeller*> captured;
    for (const rules::PinSentHome& c : mv.captured)
      if (PinHandeller* p = RulesPin(c.seat, c.pin)) captured.push_back(p);
    // Started but not waited for: the turn passes on while the captured pins are still walking,
    // which is why FinishWalkHome exists.
    if (!captured.empty()) StartSequence(CaptureWalk(std::move(captured)));
    // Quick team-up: a finished seat's other pins leave the board at once.
    for (const rules::PinSentHome& p : mv.sentHome)
      if (PinHandeller* h = RulesPin(p.seat, p.pin)) SendHome(*h);
    CheckWinner();
  }
  OffAllPinsCollider();
  if (s.Offline()) {
    // Offline the dice passes the turn on, as the last step, after captures and the win check have
    // been set going.
    if (!ENG_ASSERT(s.Dice(), "a dice is shown while its seat moves")) return;
    s.Dice()->StartAssignNextTurn();
    return;
  }
  SendPositionOfPinsToServer();
}

// Clears the pins' own permission to be clicked; the box colliders themselves are switched off in
// OnPinClick.
void PinMovement::OffAllPinsCollider() {
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  for (const auto& p : gc->GameBoardPins)
    if (auto* h = H(p.get())) h->IsPinValidToClick = false;
}

// Ends an online move by clearing the repeat flag; no message is sent from here.
void PinMovement::SendPositionOfPinsToServer() { Session->IsRepeatMyTurn = false; }

// ---------------------------------------------------------------- captures

eng::Sequence PinMovement::CaptureWalk(std::vector<PinHandeller*> pins) {
  RunningGuard guard(running_);
  // A second list is kept because the first is moved into the inner sequence, while walksHome_
  // needs the pins so that FinishWalkHome can find this walk.
  std::vector<PinHandeller*> walking = pins;
  eng::SequenceHandle home = StartSequence(PinBackToHomeAnimation(std::move(pins)));
  walksHome_.push_back({home, std::move(walking)});
  co_await eng::WaitFor(home);
  // Removes finished walks before the layout, which then spreads out the pins still sharing cells.
  std::erase_if(walksHome_, [](const WalkHome& w) { return w.handle.done(); });
  ResizeAllPins();
}

eng::Sequence PinMovement::PinBackToHomeAnimation(std::vector<PinHandeller*> OpponentContainerPinCount) {
  RunningGuard guard(running_);
  std::vector<PinHandeller*> pins = std::move(OpponentContainerPinCount);
  if (pins.empty()) co_return;
  // The first pin leads: all the pins are put on the cells of its container's path, so the list
  // should hold pins captured together on one cell.
  PinHandeller* guide = pins.front();
  PinContainerHandller* guideCont = ContainerOf(&guide->object());
  if (auto* own = ContainerOf(SelectedPin.get())) own->UnblockCell();
  for (auto* p : pins) p->object().transform.localScale = eng::Vec3::One();
  PlayGameSound(GameSound::BiteSound);
  // Counts down to path cell 1 and then goes home. From index 4 the pins visit cells 3, 2 and 1;
  // from index 30 there are 29 cells at 0.02 s, about 0.6 s in all. At index 1 there is no cell
  // left and they go straight home.
  int i = std::min(guide->CurrentBoardIndex, rules::kWinIndex);
  while (guideCont && i > 1) {
    eng::Object* cell = guideCont->PinPath[size_t(i - 1)].get();
    for (auto* p : pins) PutAt(p->object(), *cell);
    WhitenPassedCell(*cell);
    co_await eng::Seconds(0.02);
    --i;
  }
  for (auto* p : pins) SendHome(*p);
  Session->IsRepeatMyTurn = true;
}

// ---------------------------------------------------------------- winning

void PinMovement::CheckWinner() {
  const rules::MatchState* st = Session ? Session->State() : nullptr;
  if (!st || !st->IsOver()) return;
  // When the state names no single winner, the first of the winning seats stands for them all.
  // With neither, no popup is shown.
  int winner = st->Winner();
  if (winner < 0 && !st->WinningSeats().empty()) winner = st->WinningSeats().front();
  if (GameController* gc = Session->Controller.get(); gc && winner >= 0) gc->ShowOfflineWinPopup(winner);
}

// ---------------------------------------------------------------- layouts

// Fills groupFirst_ with the first pin of each cell, cells in the order first met, and grouped_
// with each pin and the number of its cell's group, pins in the order given.
template <class SameCell>
void PinMovement::GroupPinsByCell(const std::vector<PinHandeller*>& pins, SameCell sameCell) {
  groupFirst_.clear();
  grouped_.clear();
  for (PinHandeller* h : pins) {
    // A pin is compared just with the first pin of each group. Pins on cells A, B, A get the
    // groups 0, 1, 0, and groupFirst_ holds the first two pins.
    size_t g = 0;
    while (g < groupFirst_.size() && !sameCell(*groupFirst_[g], *h)) ++g;
    if (g == groupFirst_.size()) groupFirst_.push_back(h);
    grouped_.push_back({h, g});
  }
}

void PinMovement::ResizeAllPins() {
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  onBoard_.clear();
  // Pins at home have no cell and won pins belong to the win box, so both are left out.
  for (const auto& o : gc->GameBoardPins)
    if (auto* h = H(o.get()); h && h->CurrentBoardName && !h->PinWinStatus) onBoard_.push_back(h);
  // Every listed pin's cell was just seen alive, and an id names one object for ever: the
  // grouping compares ids instead of asking the object table again for every pair.
  GroupPinsByCell(onBoard_, [](const PinHandeller& a, const PinHandeller& b) {
    return a.CurrentBoardName.id() == b.CurrentBoardName.id();
  });
  // Counting comes first because a pin's place depends on how many share its cell. Three pins on
  // one cell get n = 3 and k = 0, 1 and 2 in the second pass.
  groupSize_.assign(groupFirst_.size(), 0);
  for (auto& [h, group] : grouped_) ++groupSize_[group];
  groupNext_.assign(groupFirst_.size(), 0);
  for (auto& [h, group] : grouped_) {
    const int n = groupSize_[group];
    // Pins on a cell shared by ten or more keep their present scale and position.
    if (n >= 10) continue;
    const int k = groupNext_[group]++;
    eng::Transform& tr = h->object().transform;
    float s = 1;
    rules::Offset off;
    if (n >= 2) rules::StackLayout(n, k, s, off);
    tr.localScale = {s, s, s};
    tr.localPosition = {h->CorrespondingPositionX + off.dx, rules::kRestHeight, h->CorrespondingPositionZ + off.dz};
  }
}

void PinMovement::ResizeAllWinPins() {
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  if (!ENG_ASSERT(gc, "the play scene has a controller")) return;
  std::array<std::vector<PinHandeller*>, 4>& won = wonByBox_;
  // The lists are members reused between calls, so they are emptied first while keeping their
  // memory.
  for (auto& box : won) box.clear();
  bool any = false;
  for (const auto& o : gc->GameBoardPins) {
    auto* h = H(o.get());
    if (!h || !h->PinWinStatus) continue;
    any = true;
    const int b = h->CorrespondingPinContainerIndex;
    // A container index outside 0 to 3 has no win box, so that pin is left where it is.
    if (b >= 0 && b <= 3) won[size_t(b)].push_back(h);
  }
  if (!any) return;
  for (int b = 0; b < 4; ++b) {
    const int n = int(won[size_t(b)].size());
    for (int k = 0; k < n; ++k) {
      PinHandeller* h = won[size_t(b)][size_t(k)];
      // Zero means that no scale was given: the pin then keeps its own and only its position
      // changes.
      float s = 0;
      rules::Offset off;
      if (!rules::WinBoxLayout(n, b, k, s, off)) continue;
      eng::Transform& tr = h->object().transform;
      if (s > 0) tr.localScale = {s, s, s};
      tr.localPosition = {h->CorrespondingPositionX + off.dx, rules::kWinBoxHeight, h->CorrespondingPositionZ + off.dz};
    }
  }
}

eng::Sequence PinMovement::OnlinePinBackToHome(Online_PinBite pinBiteResponse) {
  RunningGuard guard(running_);
  GameController* gc = Session ? Session->Controller.get() : nullptr;
  PlayerController* owner = gc ? gc->GetPlayer(pinBiteResponse.UserId) : nullptr;
  // The seat and index come from the server, so they are checked before they are used to reach
  // into Pins.
  if (!owner || pinBiteResponse.BitePinIndex < 0 || size_t(pinBiteResponse.BitePinIndex) >= owner->Pins.size()) {
    eng::log::Warn("server capture names no seat or pin: ignored");
    co_return;
  }
  PlayGameSound(GameSound::BiteSound);
  eng::Object* pinObj = owner->Pins[size_t(pinBiteResponse.BitePinIndex)].get();
  PinHandeller* pin = H(pinObj);
  PinContainerHandller* cont = ContainerOf(pinObj);
  int i = std::min(pin->CurrentBoardIndex, rules::kWinIndex);
  // The same countdown as in PinBackToHomeAnimation, but for one pin and at one cell per frame, so
  // its length follows the frame rate.
  while (cont && i > 1) {
    eng::Object* cell = cont->PinPath[size_t(i - 1)].get();
    PutAt(*pinObj, *cell);
    WhitenPassedCell(*cell);
    co_await eng::NextFrame();
    --i;
  }
  pinObj->transform.localPosition = pin->PinHomePosition;
  // Must be cleared before ResizeAllPins, which would otherwise put the pin back on the cell where
  // it was captured.
  pin->CurrentBoardName = nullptr;
  pin->CurrentBoardIndex = rules::kAtHome;
  pinObj->transform.localScale = eng::Vec3::One();
  if (PlayerController* by = gc->GetPlayer(pinBiteResponse.BiteBy_UserId); by && !by->Pins.empty())
    if (auto* byCont = ContainerOf(by->Pins.front().get())) byCont->UnblockCell();
  ResizeAllPins();
}
