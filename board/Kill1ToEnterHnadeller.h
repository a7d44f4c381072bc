// The look of a seat's block cell: a closed home column shows a "<Colour>_Block" material,
// an open one the seat colour's normal cell material.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Graphics.h"

class Kill1ToEnterHnadeller : public eng::Behaviour {
 public:
  // Normal cell looks, indexed by ColorIndex.
  std::vector<std::shared_ptr<eng::Material>> MaterialsCellnormalcolor;

  // Gives the cell its normal look when `currentcolor` names a block material; any other name
  // (the cell already looks normal) changes nothing.
  void changecolor(const std::string& currentcolor);
};
