/*
 * Builds the JSON texts sent to clients. Ok and FailedReply return an object the caller can still
 * extend, while the others return a finished, shared, immutable string, so one text can go to many
 * sessions without being copied. Texts are written compactly, without indentation.
 */
#include "server/rooms/Messages.h"

namespace server::Messages {

Json Ok(std::string_view op, const Json& rid) {
  Json m = Json::object();
  m["op"] = op;
  if (!rid.is_null()) m["rid"] = rid;
  m["ok"] = true;
  return m;
}

Json FailedReply(std::string_view op, const Json& rid, const Failure& failure) {
  Json m = Json::object();
  m["op"] = op;
  if (!rid.is_null()) m["rid"] = rid;
  m["ok"] = false;
  m["code"] = protocol::CodeNumber(failure.code);
  m["message"] = failure.message;
  return m;
}

Text Failed(std::string_view op, const Json& rid, const Failure& failure) {
  return Dump(FailedReply(op, rid, failure));
}

Text Error(const Json& rid, const Failure& failure) {
  Json m = Json::object();
  m["op"] = protocol::ops::kError;
  if (!rid.is_null()) m["rid"] = rid;
  m["code"] = protocol::CodeNumber(failure.code);
  m["message"] = failure.message;
  return Dump(m);
}

Text State(std::string_view state, const std::string& room) {
  Json m = {{"op", protocol::ops::kState}, {"state", state}};
  if (!room.empty()) m["room"] = room;
  return Dump(m);
}

Text Event(uint8_t code, const Json& content, int sender) {
  // Written by hand: this is the one message on the hot path, sent once per room event.
  std::string text = R"({"op":")";
  // Appended without escaping, so the op constant must hold no character that JSON would escape.
  text += protocol::ops::kEvent;
  text += R"(","code":)";
  text += std::to_string(code);
  text += R"(,"content":)";
  // With the replace handler, invalid UTF-8 in the content becomes U+FFFD, where the default
  // strict handler would throw.
  text += content.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += R"(,"sender":)";
  text += std::to_string(sender);
  text += '}';
  return std::make_shared<const std::string>(std::move(text));
}

Text Dump(const Json& message) {
  return std::make_shared<const std::string>(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace server::Messages
