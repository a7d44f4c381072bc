#include <gtest/gtest.h>

#include "server/rooms/JsonLimits.h"

namespace {

namespace JsonLimits = server::JsonLimits;

TEST(JsonLimits, CountsNestingOutsideStringsOnly) {
  struct Case {
    const char* text;
    int limit;
    bool deeper;
  } cases[] = {
      {R"({"a":[1,{"b":2}]})", 3, false},
      {R"({"a":[1,{"b":[2]}]})", 3, true},
      {R"({"a":"[[[[[[[[[["})", 1, false},         // brackets in a string
      {R"({"a":"\"[[[[","b":1})", 1, false},       // an escaped quote does not end the string
      {R"([[[]],[[]]])", 3, false},                 // depth, not count
      {"", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonLimits::NestedDeeperThan(c.text, c.limit), c.deeper) << c.text;
}

}  // namespace
