// A seat's pin container: the four pins (its only direct children) and the 58-cell path they
// walk. Whether the seat may enter its home column is the match's (the session's rules offline,
// the mirror of the server's match online), not the board's.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Object;
}

class PinContainerHandller : public eng::Behaviour {
 public:
  std::vector<eng::Ref<eng::Object>> PinPath;  // 58 cells, index = path index 0..57
  std::vector<eng::Ref<eng::Object>> Pins;     // index = pin number - 1
  int ContanerIndex = 0;              // the position number of the container's seat
  eng::Ref<eng::Object> BlockCell;
  // The spots of the pins in the seat's home area: shown exactly while the container is, so
  // the home of a seat out of play is plainly empty.
  eng::Ref<eng::Object> HomeSpots;

  void OnEnable() override;
  void OnDisable() override;

  // Asks the block cell for its normal look (after the seat's first capture).
  void UnblockCell();
};
