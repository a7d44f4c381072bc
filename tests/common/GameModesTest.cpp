/*
 * Pins both steps from a stored mode text to its rules tab: VariantOf turns the text into an
 * optional variant, and RulesTabOf turns a variant into a tab index.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "common/Constants.h"
#include "common/GameModes.h"

namespace {

using rules::Variant;

TEST(GameModes, OnlyTheThreeTextsNameAVariant) {
  struct Case {
    std::string_view text;
    std::optional<Variant> variant;
  };
  // Matching is exact: the lower-case "classic" and the trailing space in "Quick " both give
  // nullopt.
  const std::vector<Case> cases = {
      {Constants::GameMode_Classic, Variant::Classic},
      {Constants::GameMode_Master, Variant::Master},
      {Constants::GameMode_Quick, Variant::Quick},
      {"", std::nullopt},
      {"classic", std::nullopt},
      {"Quick ", std::nullopt},
      {"Other", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantOf(c.text), c.variant) << "'" << c.text << "'";
}

TEST(GameModes, RulesTabsFollowThePopupsTabOrder) {
  EXPECT_EQ(RulesTabOf(Variant::Classic), 0);
  EXPECT_EQ(RulesTabOf(Variant::Master), 1);
  EXPECT_EQ(RulesTabOf(Variant::Quick), 2);
}

}  // namespace
