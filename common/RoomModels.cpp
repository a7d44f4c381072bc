/*
 * Builds the text of the client's requests and reads back the few payloads that need more than a
 * plain model parse. Each builder fills a model or table and lets protocol::wire::Text serialize
 * it, so the type, not the builder, fixes the keys. Chat is the exception, with a second layer of
 * encoding that ParseTextChat can undo.
 */
#include "common/RoomModels.h"

#include "engine/Log.h"
#include "protocol/MatchModels.h"

using nlohmann::json;
using nlohmann::ordered_json;

void room_models_detail::LogWrongFields(std::string_view model,
                                        const protocol::wire::ReadReport& report) {
  eng::log::Debug("{}: kept the defaults of fields of the wrong kind: {}", model,
                  report.WrongList());
}

std::string JsonText(const ordered_json& value) {
  return protocol::wire::Text(value);
}

// The text "{}" with its quotes takes the string branch and gives a default model; "hi" with its
// quotes fails the inner parse and gives none.
std::optional<TextChatSendModel> ParseTextChat(const std::string& text) {
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  if (j.is_object()) return FromJson<TextChatSendModel>(j);
  // One level of wrapping only: a string inside the string is not a chat line.
  if (j.is_string()) return ParseModel<TextChatSendModel>(j.get_ref<const std::string&>());
  return std::nullopt;
}

// --- 64-bit values carried as decimal text ---------------------------------------------------

std::optional<int64_t> ActionTimeMillis(const PinToMove& move) {
  return protocol::wire::ParseDecimalInt64(move.ActionTime);
}

std::optional<int64_t> ActionTimeMillis(const Online_PinBite& bite) {
  return protocol::wire::ParseDecimalInt64(bite.ActionTime);
}

std::optional<int64_t> AmountGold(const WinnerModel& winner) {
  return protocol::wire::ParseDecimalInt64(winner.Amount);
}

// --- The client's requests -------------------------------------------------------------------

const char* BoolText(bool value) {
  return value ? "True" : "False";
}

ordered_json ToJson(const StringTable& table) {
  ordered_json j = ordered_json::object();
  // Assigning through j[key] overwrites in place: a=1, b=2, a=3 becomes {"a":"3","b":"2"}.
  for (const auto& [key, value] : table) j[key] = value;
  return j;
}

std::string InitRequest(const std::string& userId) {
  return protocol::wire::Text(protocol::match::UserIdTable{userId});
}

std::string DiceRequest(const std::string& userId) {
  return protocol::wire::Text(protocol::match::UserIdTable{userId});
}

std::string PinSelectedRequest(const std::string& userId, int pinName, int posFrom, int posTo,
                               int diceNumber, bool isRepeatMyTurn, bool isMove) {
  // Values match the table's members by position, and four neighbouring int arguments could be
  // swapped unnoticed, so keep this order in step with the struct.
  return protocol::wire::Text(protocol::match::PinSelectedTable{
      userId, pinName, posFrom, posTo, diceNumber, isRepeatMyTurn, isMove});
}

std::string PinWinHomeRequest(const std::string& userId) {
  PinWinHome m;
  m.UserId = userId;
  return protocol::wire::Text(m);
}

std::string TextChatRequest(const std::string& userId, const std::string& userName,
                            const std::string& message) {
  const TextChatSendModel m{userId, userName, message};
  // Wrapping the finished text in ordered_json makes it a JSON string, so the second pass quotes
  // and escapes it: {"a":1} would go out as "{\"a\":1}".
  return JsonText(ordered_json(protocol::wire::Text(m)));
}

std::string MessageRequest(const std::string& userId, const std::string& message) {
  return protocol::wire::Text(MessageSendModel{userId, message});
}

std::string EmojiRequest(const std::string& userId, const std::string& emojiName) {
  EmojiSendModel m;
  m.UserId = userId;
  // EmojIndex carries the emoji's name as text, not a number.
  m.EmojIndex = emojiName;
  return protocol::wire::Text(m);
}
