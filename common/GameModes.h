// The rule variant a game-mode text names (Constants::GameMode holds one), and where the rules
// popup opens for it. Match code and menus read the same text; what a text that names no
// variant means is left to each of them.
#pragma once

#include <optional>
#include <string_view>

#include "rules/MoveRules.h"

// Classic, Master or Quick for their texts; none for any other text (the comparison is exact).
std::optional<rules::Variant> VariantOf(std::string_view gameMode);

// The rules popup's tab of a variant, in the popup's tab order: 0 Classic, 1 Master, 2 Quick.
int RulesTabOf(rules::Variant variant);
