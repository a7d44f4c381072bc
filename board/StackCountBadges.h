// Counts over stacks of one seat's pins. The stacked-pin layout shrinks pins that share a cell
// and spreads them a little; pins of one colour then overlap, and how many stand there is hard
// to tell. A small badge over such a stack says it. Stacks of several colours need none: their
// colours tell them apart.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace eng {
class Image;
class Object;
class Text;
}  // namespace eng

class PinHandeller;

class GameController;

class StackCountBadges : public eng::Behaviour {
 public:
  eng::Ref<GameController> Controller;  // the play scene's controller, handed in by the scene's set-up
  // The badges on the canvas, each an image with a count text; as many as stacks can be.
  std::vector<eng::Ref<eng::Image>> Badges;
  std::vector<eng::Ref<eng::Text>> Counts;
  // Where a badge sits from its cell's centre, in world units (above and to the back right
  // of the stack, so it covers the pins the least).
  eng::Vec3 Offset{0.32f, 0.95f, 0.32f};

  void LateUpdate() override;

  static constexpr unsigned kFramesPerCheck = 8;

 private:
  // What the badges were last placed for: the pins' cells and the screen size. Nothing is
  // placed again until one of them changes.
  unsigned frame_ = 0;
  std::vector<uint64_t> seen_;
  eng::Vec2 seenScreen_{};
  std::vector<uint64_t> cells_;
  // The pins' handlers, looked up once: the check runs every frame.
  std::vector<eng::Ref<PinHandeller>> pins_;
};
