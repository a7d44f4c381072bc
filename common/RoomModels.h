// The client's side of the match wire: the payload models of protocol/MatchModels.h under the
// names the game uses, the readers that log what they could not take, and the builders of the
// client's own requests.
//
// Writing: a model becomes a JSON object whose keys are its field names, in declaration order
// (the server reads them by name, but peers and logs compare them as text). Reading: a field
// that is missing, null or of the wrong kind keeps its default, so one odd field never loses the
// whole event; nothing here throws on received text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/PlayerModels.h"
#include "protocol/MatchModels.h"
#include "protocol/WireModel.h"

using ModelJson::PinToMove;
using ModelSocialProfile::BackgroundUserId;
using ModelSocialProfile::BgCountModel;
using ModelSocialProfile::BotPinList;
using ModelSocialProfile::DiceNumberModel;
using ModelSocialProfile::EmojiSendModel;
using ModelSocialProfile::GameClose;
using ModelSocialProfile::GameRun;
using ModelSocialProfile::MessageSendModel;
using ModelSocialProfile::Online_PinBite;
using ModelSocialProfile::PinIndex;
using ModelSocialProfile::PinMoveDoneModel;
using ModelSocialProfile::PinWinHome;
using ModelSocialProfile::TextChatSendModel;
using ModelSocialProfile::TurnModel;
using ModelSocialProfile::TurnSkipModel;
using ModelSocialProfile::UpdatedPlayerPosition;
using ModelSocialProfile::WarningMessage;
using ModelSocialProfile::WelcomeMessage;
using ModelSocialProfile::WinnerModel;

// --- Writing: keys in declaration order ------------------------------------------------------

// Any model, or a list of models (unset winnerpos and Emoji are null).
using protocol::wire::ToJson;

// A request table of strings in insertion order. Booleans go in as BoolText, numbers as decimal
// text.
using StringTable = std::vector<std::pair<std::string, std::string>>;

// "True" or "False".
const char* BoolText(bool value);

// A JSON object of string values in the table's order. A key that appears twice keeps its first
// place and takes the later value.
nlohmann::ordered_json ToJson(const StringTable& table);

// Compact JSON text, as protocol::wire::Text writes it (bad UTF-8 replaced, never thrown).
std::string JsonText(const nlohmann::ordered_json& json);

template <class T>
std::string ToJsonText(const T& model) {
  return JsonText(ToJson(model));
}

// A JSON array of the models, in list order (the form of the server's list events).
template <protocol::wire::WireModel T>
nlohmann::ordered_json ToJsonArray(const std::vector<T>& models) {
  return protocol::wire::ToJson(models);
}

// --- Reading: lenient, never throws ----------------------------------------------------------
//
// The forms protocol::wire::Reading::Lenient takes. A value that is not an object gives the
// defaults. Fields that could not be taken are reported on the debug log, one line per record.

namespace room_models_detail {
void LogWrongFields(std::string_view model, const protocol::wire::ReadReport& report);
}

template <protocol::wire::WireModel T>
T FromJson(const nlohmann::json& j) {
  protocol::wire::ReadReport report;
  T model = protocol::wire::Read<T>(j, protocol::wire::Reading::Lenient, &report);
  if (!report.wrong.empty())
    room_models_detail::LogWrongFields(WireModelName(std::type_identity<T>{}), report);
  return model;
}

// Received event text as one model; none when the text does not parse or is not a JSON object.
template <class T>
std::optional<T> ParseModel(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return FromJson<T>(j);
}

// Received event text as a list of models, in array order; none when the text does not parse
// or is not a JSON array. Entries that are not objects are skipped.
template <class T>
std::optional<std::vector<T>> ParseModelList(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<T> models;
  for (const nlohmann::json& entry : j)
    if (entry.is_object()) models.push_back(FromJson<T>(entry));
  return models;
}

// SEND_MESSAGE_EVENT content as the model. The sender wraps the model's JSON text in a JSON
// string (TextChatRequest); depending on the server that arrives either as that string or as
// the object itself, so both are taken. None for anything else.
std::optional<TextChatSendModel> ParseTextChat(const std::string& text);

// --- 64-bit values carried as decimal text ---------------------------------------------------

// The move's or capture's action time; none unless the text is a whole decimal integer within
// the 64-bit range ("180", "-5"; not "", "1e3", " 7" or an overflowing value).
std::optional<int64_t> ActionTimeMillis(const PinToMove& move);
std::optional<int64_t> ActionTimeMillis(const Online_PinBite& bite);
// A result's gold, parsed the same strict way.
std::optional<int64_t> AmountGold(const WinnerModel& winner);

// --- The client's requests -------------------------------------------------------------------

// SEND_GAME_INIT: {"UserId"}.
std::string InitRequest(const std::string& userId);
// SEND_DICE_NUMBER: {"UserId"}.
std::string DiceRequest(const std::string& userId);
// PIN_SELECTED: "UserId", "PinName", "PosFrom", "PosTo", "Dice_Number", "IsRepeatMyTurn",
// "IsMove", all as text. The mover sets its move-in-progress flag just before sending, so the
// flag is true on every request the client sends.
std::string PinSelectedRequest(const std::string& userId, int pinName, int posFrom, int posTo,
                               int diceNumber, bool isRepeatMyTurn, bool isMove = true);
// PLAYER_WIN and LEAVE_ROOM: PinWinHome with winnerpos null.
std::string PinWinHomeRequest(const std::string& userId);
// SEND_MESSAGE_EVENT: the model's JSON text sent as a JSON string, so the wire carries a string
// whose value is the model's JSON.
std::string TextChatRequest(const std::string& userId, const std::string& userName,
                            const std::string& message);
// SEND_TEXT_MESSAGE_EVENT.
std::string MessageRequest(const std::string& userId, const std::string& message);
// SEND_EMOJI_MESSAGE_EVENT, with Emoji null.
std::string EmojiRequest(const std::string& userId, const std::string& emojiName);
