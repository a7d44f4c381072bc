#include <gtest/gtest.h>

#include <optional>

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

// The rid of a message refused unparsed is what a parse would have read, or none.
TEST(JsonLimits, FindsTheTopLevelRidAsAParseWouldReadIt) {
  struct Case {
    const char* text;
    std::optional<int64_t> rid;
  } cases[] = {
      {R"({"op":"ping","rid":7})", 7},
      {R"( { "rid" : 0 , "op" : "ping" } )", 0},
      {R"({"a":{"rid":5},"b":["rid",{"rid":6}],"rid":8})", 8},   // nested keys are not the request's
      {R"({"s":"\"rid\":3","rid":4})", 4},                      // nor is text inside a string
      {R"({"rid":1,"rid":2})", 2},                                // the last one, as the parser keeps
      {R"({"a":{"rid":5}})", std::nullopt},
      {R"({"rid":"7"})", std::nullopt},                          // not a number
      {R"({"rid":-1})", std::nullopt},
      {R"({"rid":1.0})", std::nullopt},                          // a float is no request id
      {R"({"rid":1e2})", std::nullopt},
      {R"({"rid":9223372036854775807})", 9223372036854775807},
      {R"({"rid":9223372036854775808})", std::nullopt},          // past int64
      {R"({"rid":7)", std::nullopt},                             // cut off
      {R"({"rid":7}x)", std::nullopt},                           // more than one value
      {R"([{"rid":7}])", std::nullopt},
      {R"({"op":"ping" "rid":7})", std::nullopt},                // a comma missing
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonLimits::TopLevelRid(c.text), c.rid) << c.text;
}

}  // namespace
