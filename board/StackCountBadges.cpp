/*
 * Places count badges over board cells where two or more pins of a single seat stand. LateUpdate
 * turns the pins into cell keys and compares them with those of the last placement. Only when a
 * key or the screen size differs does it project the cells and hand out badges from the front of
 * the pool. Badges left over are hidden.
 */
#include "board/StackCountBadges.h"

#include <string>

#include "board/GameController.h"
#include "board/PinHandeller.h"
#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRect.h"

namespace {

// The generation fills the high 32 bits, so an index reused by a newer object gives a different
// key: generation 1, index 5 becomes 4294967301.
uint64_t Key(eng::ObjectId id) { return (uint64_t(id.generation) << 32) | id.index; }

}  // namespace

void StackCountBadges::LateUpdate() {
  // Every few frames is soon enough for a badge, and keeps the check off most frames.
  if (frame_++ % kFramesPerCheck != 0) return;
  GameController* gc = Controller.get();
  if (!ENG_ASSERT(gc, "the play scene hands its stack badges the controller")) return;
  eng::Camera* cam = engine().mainCamera();
  if (!cam) return;
  if (pins_.size() != gc->GameBoardPins.size()) {
    pins_.clear();
    // A missing pin still takes a slot, which keeps pins_, cells_ and GameBoardPins aligned by
    // index.
    for (const auto& o : gc->GameBoardPins) pins_.push_back(o ? o->GetComponent<PinHandeller>() : nullptr);
  }
  // The cell under every pin on the board (0 for none): a badge moves only when that, or the
  // screen, changes.
  cells_.clear();
  for (const auto& ref : pins_) {
    const PinHandeller* h = ref.get();
    cells_.push_back(h && !h->PinWinStatus ? Key(h->CurrentBoardName.id()) : 0);
  }
  const eng::Vec2 screen = engine().ScreenSize();
  if (cells_ == seen_ && screen.x == seenScreen_.x && screen.y == seenScreen_.y) return;
  seen_ = cells_;
  seenScreen_ = screen;

  size_t used = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i] == 0) continue;
    // Each stack once: at its first pin in the array order.
    bool first = true;
    for (size_t j = 0; j < i && first; ++j) first = cells_[j] != cells_[i];
    if (!first) continue;
    // A non-zero key comes only from a handler that resolved above, so pins_[i] can be
    // dereferenced here.
    const int owner = pins_[i]->CorrespondingPinContainerIndex;
    int count = 0;
    bool oneSeat = true;
    // Counting can start at i because no earlier pin shares this cell. With keys {7, 0, 7, 7}, i =
    // 0 counts 3, and the later sevens are skipped as repeats.
    for (size_t j = i; j < cells_.size(); ++j) {
      if (cells_[j] != cells_[i]) continue;
      ++count;
      oneSeat = oneSeat && pins_[j]->CorrespondingPinContainerIndex == owner;
    }
    if (count < 2 || !oneSeat || used >= Badges.size()) continue;
    eng::Image* badge = Badges[used].get();
    const eng::Object* cell = pins_[i]->CurrentBoardName.get();
    const eng::Canvas* canvas = badge ? eng::Canvas::Of(badge->object()) : nullptr;
    if (!badge || !cell || !canvas) continue;
    const eng::Vec3 s = cam->WorldToScreen(cell->WorldPosition() + Offset, screen);
    // Skipping leaves used unchanged, so the next stack is offered this same badge.
    if (s.z <= 0) continue;
    const eng::Vec2 at = canvas->ScreenToCanvas({s.x, s.y}, screen);
    if (auto* r = badge->object().GetComponent<eng::UIRect>()) {
      const eng::Vec2 size = r->offsetMax - r->offsetMin;
      // With both anchors at one corner the offsets are plain canvas coordinates. A 40 by 40 badge
      // at (300, 200) spans (280, 180) to (320, 220).
      r->anchorMin = r->anchorMax = {0, 0};
      r->offsetMin = {at.x - size.x * 0.5f, at.y - size.y * 0.5f};
      r->offsetMax = {r->offsetMin.x + size.x, r->offsetMin.y + size.y};
    }
    if (used < Counts.size() && Counts[used]) Counts[used]->SetText(std::to_string(count));
    badge->object().SetActive(true);
    ++used;
  }
  for (size_t k = used; k < Badges.size(); ++k)
    if (Badges[k]) Badges[k]->object().SetActive(false);
}
