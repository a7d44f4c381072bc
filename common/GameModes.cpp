/*
 * Turns game-mode texts into rule variants and variants into popup tabs, both by fixed lookup with
 * no state.
 */
#include "common/GameModes.h"

#include "common/Constants.h"

std::optional<rules::Variant> VariantOf(std::string_view gameMode) {
  if (gameMode == Constants::GameMode_Classic) return rules::Variant::Classic;
  if (gameMode == Constants::GameMode_Master) return rules::Variant::Master;
  if (gameMode == Constants::GameMode_Quick) return rules::Variant::Quick;
  return std::nullopt;
}

int RulesTabOf(rules::Variant variant) {
  switch (variant) {
    case rules::Variant::Classic:
      return 0;
    case rules::Variant::Master:
      return 1;
    case rules::Variant::Quick:
      return 2;
  }
  // A value that no case above handles falls back to the Classic tab.
  return 0;
}
