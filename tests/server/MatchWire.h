// What a client of the match room reads: every event the server sends is its code's payload in
// the protocol's own form, checked on each event a test takes so that the server cannot drift
// from protocol/ (and so from docs/match.md) unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/MatchEvents.h"
#include "protocol/WireModel.h"
#include "server/Json.h"

namespace servertest {

// `value` is `model` as the protocol writes it: its keys in wire order, each of the JSON type
// the model writes (null where the model writes null), nested models likewise.
inline void ExpectWireModel(const protocol::wire::ModelInfo& model, const server::Json& value,
                            const std::string& where) {
  using protocol::wire::JsonType;
  ASSERT_TRUE(value.is_object()) << where << ": " << value.dump();
  ASSERT_EQ(value.size(), model.fields.size()) << where << ": " << value.dump();
  size_t i = 0;
  for (const auto& [key, field] : value.items()) {
    const protocol::wire::FieldInfo& f = model.fields[i++];
    EXPECT_EQ(key, f.name) << where << ": " << value.dump();
    const bool nullable = f.type == JsonType::Object;
    if (field.is_null() && nullable) continue;
    const JsonType type = field.is_string()           ? JsonType::String
                          : field.is_boolean()        ? JsonType::Boolean
                          : field.is_number_integer() ? JsonType::Integer
                          : field.is_number()         ? JsonType::Number
                          : field.is_array()          ? JsonType::List
                                                      : JsonType::Object;
    EXPECT_EQ(protocol::wire::ToString(type), protocol::wire::ToString(f.type))
        << where << "." << key;
    if (f.nested && field.is_array())
      for (const server::Json& entry : field)
        ExpectWireModel(*f.nested, entry, where + "." + key + "[]");
    if (f.nested && field.is_object()) ExpectWireModel(*f.nested, field, where + "." + key);
  }
}

// The content text of a server's match event `code` is that code's payload, written compactly
// as protocol::wire::Text writes it.
inline void ExpectMatchWireForm(int code, const std::string& text) {
  using protocol::match::PayloadKind;
  const protocol::match::Event* event = protocol::match::FindEvent(static_cast<uint8_t>(code));
  ASSERT_NE(event, nullptr) << "the server sent code " << code
                            << ", which the match does not define";
  const std::string where(event->name);
  EXPECT_NE(event->direction, protocol::match::Direction::ClientToServer) << where;
  const server::Json content = server::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(content.is_discarded()) << where << ": " << text;
  EXPECT_EQ(text, protocol::wire::Text(content)) << where;
  switch (event->payload) {
    case PayloadKind::None:
      EXPECT_EQ(text, "{}") << where;
      break;
    case PayloadKind::Object:
      ExpectWireModel(*event->model, content, where);
      break;
    case PayloadKind::List:
      ASSERT_TRUE(content.is_array()) << where << ": " << text;
      for (const server::Json& entry : content) ExpectWireModel(*event->model, entry, where + "[]");
      break;
    case PayloadKind::StringTable:
      ADD_FAILURE() << where << " is a client's request table; the server sends none";
      break;
  }
}

}  // namespace servertest
