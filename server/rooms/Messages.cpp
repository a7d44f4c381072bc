#include "server/rooms/Messages.h"

namespace server {

Json Messages::Ok(const std::string& op, const Json& rid) {
  Json m = Json::object();
  m["op"] = op;
  if (!rid.is_null()) m["rid"] = rid;
  m["ok"] = true;
  return m;
}

Messages::Text Messages::Failed(const std::string& op, const Json& rid, const Failure& failure) {
  Json m = Json::object();
  m["op"] = op;
  if (!rid.is_null()) m["rid"] = rid;
  m["ok"] = false;
  m["code"] = static_cast<int>(failure.code);
  m["message"] = failure.message;
  return Dump(m);
}

Messages::Text Messages::Error(const Json& rid, const Failure& failure) {
  Json m = Json::object();
  m["op"] = "error";
  if (!rid.is_null()) m["rid"] = rid;
  m["code"] = static_cast<int>(failure.code);
  m["message"] = failure.message;
  return Dump(m);
}

Messages::Text Messages::State(const char* state, const std::string& room) {
  Json m = {{"op", "state"}, {"state", state}};
  if (!room.empty()) m["room"] = room;
  return Dump(m);
}

Messages::Text Messages::Event(uint8_t code, const Json& content, int sender) {
  // Written by hand: this is the one message on the hot path, sent once per room event.
  std::string text = R"({"op":"event","code":)";
  text += std::to_string(code);
  text += R"(,"content":)";
  text += content.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += R"(,"sender":)";
  text += std::to_string(sender);
  text += '}';
  return std::make_shared<const std::string>(std::move(text));
}

Messages::Text Messages::Dump(const Json& message) {
  return std::make_shared<const std::string>(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace server
