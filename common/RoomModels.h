// Payloads of the room events exchanged with the server room logic during an online match, and
// the small string tables of the client's own requests.
//
// Writing: a model becomes a JSON object whose keys are its field names, in declaration order
// (the server reads them by name, but peers and logs compare them as text). Reading: a field
// that is missing, null or of the wrong kind keeps its default, so one odd field never loses the
// whole event; nothing here throws on received text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/PlayerModels.h"

namespace ModelSocialProfile {

// SET_TURN and EXTRA_TIMER.
struct TurnModel {
  std::string UserId;  // player on turn
  std::string Color;
  int Pos = 0;              // seat position of the player on turn
  int Remainingtime = 0;    // seconds left of the turn
  int TotalActiontime = 0;  // full turn time in seconds
  int BgCount = 0;
  // Older servers do not send it; their turns behave as if a capture had already been made.
  bool IsOpponentPinBite = true;
};

// One entry of RESPONSE_TURN_SKIP.
struct TurnSkipModel {
  int Pos = 0;
  std::string UserId;
  int TurnSkip = 0;  // turns this player has missed so far
};

// RESPONSE_DICE_NUMBER.
struct DiceNumberModel {
  std::string UserId;
  int Position = 0;
  int Dice_Number = 0;  // 1..6
  int Remainingtime = 0;
  int TotalActiontime = 0;
  bool IsAutoMove = false;  // the server moves the pin itself; no pin is offered
  bool IsDiceRotate = false;
};

// RESPONSE_PIN_BITE.
struct Online_PinBite {
  int BitePinIndex = 0;
  std::string UserId;  // owner of the captured pin
  std::string ActionTime;
  std::string BiteBy_UserId;  // capturer
};

// WARNING_MESSAGE.
struct WarningMessage {
  std::string UserId;
  std::string Message;
};

// START_GAME.
struct WelcomeMessage {
  std::string Message;
};

// Where one pin of a player stands.
struct PinIndex {
  int PinName = 0;    // pin 0..3 within its container
  int _PinIndex = 0;  // board index of that pin
};

// PIN_WIN_HOME, and the optional part of PinWinHome.
struct PinMoveDoneModel {
  std::vector<PinIndex> PinIndexes;
  std::string UserId;
  int Dice_Number = 0;
  bool IsMove = false;
  bool IsRepeatMyTurn = false;
};

// PLAYER_WIN and LEAVE_ROOM. The client always sends winnerpos unset (null).
struct PinWinHome {
  std::string UserId;
  std::optional<PinMoveDoneModel> winnerpos;
};

// DESTROY_PIN and LEAVE_PLAYER.
struct BackgroundUserId {
  std::string UserId;
  int BgCount = 0;  // turns this player has let run out
  int Pos = 0;
  std::string BetAmount;  // the stake as decimal text, shown as the loss of a leaver
};

// The turn-timer code reads the same record under this name.
using BgCountModel = BackgroundUserId;

// One entry of UPDATED_PLAYER_DATA: where a player's pins stand after a return to the app.
struct UpdatedPlayerPosition {
  std::string UserId;
  std::vector<PinIndex> PinIndexes;
  int BgCount = 0;
  bool IsBackGround = false;
};

// One entry of BOT_OPPONENT_CONTAINER_PIN_COUNT.
struct BotPinList {
  int PinName = 0;
  int _PinIndex = 0;
  std::string UserId;
};

// One entry of NEW_GAME_WIN.
struct WinnerModel {
  std::string UserId;
  std::string UserName;
  int Rank = 0;
  std::string Amount;  // gold as decimal text
  bool IsLeftRoom = false;
  bool IsWinner = false;
  int Pos = 0;
};

// GAME_RUNNING.
struct GameRun {
  bool isGameRunning = false;
};

// IS_GAME_CLOSED.
struct GameClose {
  bool IsGameClose = false;
};

// SEND_MESSAGE_EVENT: a typed chat line.
struct TextChatSendModel {
  std::string UserId;
  std::string UserName;
  std::string Message;
};

// SEND_TEXT_MESSAGE_EVENT: a quick-chat line.
struct MessageSendModel {
  std::string UserId;
  std::string Message;
};

// SEND_EMOJI_MESSAGE_EVENT. The picture never travels: it is always null on the wire and the
// receiver loads the resource "GamePlay/" + EmojIndex.
struct EmojiSendModel {
  std::string UserId;
  std::nullptr_t Emoji = nullptr;
  std::string EmojIndex;  // emoji name
};

}  // namespace ModelSocialProfile

namespace ModelJson {

// RESPONSE_PIN_SELECTED: the move the server accepted.
struct PinToMove {
  std::string UserId;  // mover
  int Dice_Number = 0;
  int PinIndex = 0;  // 0..3 within the mover's container
  int PosFrom = 0;
  int PosTo = 0;
  std::string ActionTime;  // 64-bit integer as decimal text
  int Pos = 0;
};

}  // namespace ModelJson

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

nlohmann::ordered_json ToJson(const TurnModel& m);
nlohmann::ordered_json ToJson(const TurnSkipModel& m);
nlohmann::ordered_json ToJson(const DiceNumberModel& m);
nlohmann::ordered_json ToJson(const PinToMove& m);
nlohmann::ordered_json ToJson(const Online_PinBite& m);
nlohmann::ordered_json ToJson(const WarningMessage& m);
nlohmann::ordered_json ToJson(const WelcomeMessage& m);
nlohmann::ordered_json ToJson(const PinIndex& m);
nlohmann::ordered_json ToJson(const PinMoveDoneModel& m);
nlohmann::ordered_json ToJson(const PinWinHome& m);  // unset winnerpos is null
nlohmann::ordered_json ToJson(const BackgroundUserId& m);
nlohmann::ordered_json ToJson(const UpdatedPlayerPosition& m);
nlohmann::ordered_json ToJson(const BotPinList& m);
nlohmann::ordered_json ToJson(const WinnerModel& m);
nlohmann::ordered_json ToJson(const GameRun& m);
nlohmann::ordered_json ToJson(const GameClose& m);
nlohmann::ordered_json ToJson(const TextChatSendModel& m);
nlohmann::ordered_json ToJson(const MessageSendModel& m);
nlohmann::ordered_json ToJson(const EmojiSendModel& m);  // Emoji is null

// A request table of strings in insertion order. Booleans go in as BoolText, numbers as decimal
// text.
using StringTable = std::vector<std::pair<std::string, std::string>>;

// "True" or "False".
const char* BoolText(bool value);

// A JSON object of string values in the table's order. A key that appears twice keeps its first
// place and takes the later value.
nlohmann::ordered_json ToJson(const StringTable& table);

// Compact JSON text. Text that is not valid UTF-8 (names typed on the device are not checked)
// is written with replacement characters instead of failing.
std::string JsonText(const nlohmann::ordered_json& json);

template <class T>
std::string ToJsonText(const T& model) {
  return JsonText(ToJson(model));
}

// A JSON array of the models, in list order (the form of the server's list events).
template <class T>
nlohmann::ordered_json ToJsonArray(const std::vector<T>& models) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const T& m : models) array.push_back(ToJson(m));
  return array;
}

// --- Reading: lenient, never throws ----------------------------------------------------------
//
// Accepted forms: a string field takes a string or a number (as its JSON text); an int field
// takes an integral number in range or a whole decimal text ("12", not "+12" or "1e1"); a bool
// field takes true/false or the texts "True"/"False" (any case), which is how the client's own
// tables write booleans. A value that is not an object gives the defaults. Wrong fields are
// reported on the debug log, one line per record.

TurnModel TurnModelFromJson(const nlohmann::json& j);
TurnSkipModel TurnSkipModelFromJson(const nlohmann::json& j);
DiceNumberModel DiceNumberModelFromJson(const nlohmann::json& j);
PinToMove PinToMoveFromJson(const nlohmann::json& j);
Online_PinBite Online_PinBiteFromJson(const nlohmann::json& j);
WarningMessage WarningMessageFromJson(const nlohmann::json& j);
WelcomeMessage WelcomeMessageFromJson(const nlohmann::json& j);
PinIndex PinIndexFromJson(const nlohmann::json& j);
PinMoveDoneModel PinMoveDoneModelFromJson(const nlohmann::json& j);
PinWinHome PinWinHomeFromJson(const nlohmann::json& j);  // winnerpos set only from an object
BackgroundUserId BackgroundUserIdFromJson(const nlohmann::json& j);
UpdatedPlayerPosition UpdatedPlayerPositionFromJson(const nlohmann::json& j);
BotPinList BotPinListFromJson(const nlohmann::json& j);
WinnerModel WinnerModelFromJson(const nlohmann::json& j);
GameRun GameRunFromJson(const nlohmann::json& j);
GameClose GameCloseFromJson(const nlohmann::json& j);
TextChatSendModel TextChatSendModelFromJson(const nlohmann::json& j);
MessageSendModel MessageSendModelFromJson(const nlohmann::json& j);
EmojiSendModel EmojiSendModelFromJson(const nlohmann::json& j);  // Emoji stays null

// The same readers by model type, for the generic parsers below. Playerdata and PositionModel
// are included so that every room event payload parses the same way.
template <class T>
T FromJson(const nlohmann::json& j);

#define LUDO_ROOM_MODEL_FROM_JSON(T, reader)      \
  template <>                                     \
  inline T FromJson<T>(const nlohmann::json& j) { \
    return reader(j);                             \
  }
LUDO_ROOM_MODEL_FROM_JSON(Playerdata, PlayerdataFromJson)
LUDO_ROOM_MODEL_FROM_JSON(PositionModel, PositionModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(TurnModel, TurnModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(TurnSkipModel, TurnSkipModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(DiceNumberModel, DiceNumberModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(PinToMove, PinToMoveFromJson)
LUDO_ROOM_MODEL_FROM_JSON(Online_PinBite, Online_PinBiteFromJson)
LUDO_ROOM_MODEL_FROM_JSON(WarningMessage, WarningMessageFromJson)
LUDO_ROOM_MODEL_FROM_JSON(WelcomeMessage, WelcomeMessageFromJson)
LUDO_ROOM_MODEL_FROM_JSON(PinIndex, PinIndexFromJson)
LUDO_ROOM_MODEL_FROM_JSON(PinMoveDoneModel, PinMoveDoneModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(PinWinHome, PinWinHomeFromJson)
LUDO_ROOM_MODEL_FROM_JSON(BackgroundUserId, BackgroundUserIdFromJson)
LUDO_ROOM_MODEL_FROM_JSON(UpdatedPlayerPosition, UpdatedPlayerPositionFromJson)
LUDO_ROOM_MODEL_FROM_JSON(BotPinList, BotPinListFromJson)
LUDO_ROOM_MODEL_FROM_JSON(WinnerModel, WinnerModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(GameRun, GameRunFromJson)
LUDO_ROOM_MODEL_FROM_JSON(GameClose, GameCloseFromJson)
LUDO_ROOM_MODEL_FROM_JSON(TextChatSendModel, TextChatSendModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(MessageSendModel, MessageSendModelFromJson)
LUDO_ROOM_MODEL_FROM_JSON(EmojiSendModel, EmojiSendModelFromJson)
#undef LUDO_ROOM_MODEL_FROM_JSON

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
