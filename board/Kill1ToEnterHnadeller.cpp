/*
 * Swaps a block material for the normal one at the same index: "Green_Block" is entry 2 of kBlocks
 * and takes MaterialsCellnormalcolor[2], so both lists must keep the same colour order.
 */
#include "board/Kill1ToEnterHnadeller.h"

#include "engine/Object.h"

void Kill1ToEnterHnadeller::changecolor(const std::string& currentcolor) {
  static const char* const kBlocks[] = {"Red_Block", "Yellow_Block", "Green_Block", "Blue_Block"};
  for (size_t i = 0; i < 4; ++i) {
    if (currentcolor != kBlocks[i]) continue;
    auto* r = object().GetComponent<eng::MeshRenderer>();
    if (r && i < MaterialsCellnormalcolor.size() && MaterialsCellnormalcolor[i])
      r->SetSharedMaterial(MaterialsCellnormalcolor[i]);
    return;
  }
}
