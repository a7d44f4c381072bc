/*
 * Translates room event records between C++ structs and JSON. Incoming JSON goes through a
 * FromJson function, which fills a default record field by field with a Fields helper; a missing
 * or unusable value leaves its default, so one bad field does not lose the record. Outgoing
 * records go through ToJson into ordered objects and then to text, and the request builders near
 * the end produce the texts the client sends. Keys are spelled out separately for writing and for
 * reading, so a renamed key must change in both places.
 */
#include "common/RoomModels.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "common/JsonFieldReader.h"
#include "engine/Log.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. The length
// test also keeps b[i] in range.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads the fields of one received object into a model that already holds its defaults, and
// remembers the keys whose values could not be taken so the record logs one line for all.
class Fields {
 public:
  Fields(const json& object, const char* model) : object_(object), model_(model) {}

  // Runs when the FromJson function that owns the helper returns, so one record gives at most one
  // line however many fields were refused, for example "Pos, BgCount".
  ~Fields() {
    if (wrong_.empty()) return;
    std::string list;
    for (const std::string& key : wrong_) list += (list.empty() ? "" : ", ") + key;
    eng::log::Debug("{}: kept the defaults of fields of the wrong kind: {}", model_, list);
  }

  // A copy would carry wrong_ along and log the same keys again from its own destructor.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  // A number is kept as its JSON text, so 7 becomes "7"; a bool, an array or an object is refused.
  void Read(const char* key, std::string& out) {
    const json* value = Find(key);
    if (value == nullptr) return;
    if (value->is_string())
      out = value->get<std::string>();
    else if (value->is_number())
      out = value->dump();
    else
      wrong_.emplace_back(key);
  }

  // Takes a bool or the words true and false in any letter case, which covers the "True" and
  // "False" that BoolText gives. The numbers 0 and 1 are refused.
  void Read(const char* key, bool& out) {
    const json* value = Find(key);
    if (value == nullptr) return;
    if (value->is_boolean()) {
      out = value->get<bool>();
    } else if (value->is_string() &&
               EqualsIgnoringCase(value->get_ref<const std::string&>(), "true")) {
      out = true;
    } else if (value->is_string() &&
               EqualsIgnoringCase(value->get_ref<const std::string&>(), "false")) {
      out = false;
    } else {
      wrong_.emplace_back(key);
    }
  }

  // Every accepted form is first brought to int64_t and then held against the int range in one
  // place. A value that cannot be converted leaves result empty and is refused by the same test.
  void Read(const char* key, int& out) {
    const json* value = Find(key);
    if (value == nullptr) return;
    std::optional<int64_t> result;
    if (value->is_number_unsigned()) {
      const uint64_t u = value->get<uint64_t>();
      if (u <= uint64_t(std::numeric_limits<int>::max())) result = int64_t(u);
    } else if (value->is_number_integer()) {
      result = value->get<int64_t>();
    } else if (value->is_number_float()) {
      // Some writers emit whole numbers as 5.0; take them when they are exact.
      const double d = value->get<double>();
      // The 4.0e9 bound is wider than int but far inside int64_t, so the cast is defined: 5.0
      // gives 5, 5.5 is refused here, and 3.0e9 passes here but fails the range test below.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 4.0e9) result = int64_t(d);
    } else if (value->is_string()) {
      result = JsonFieldReader::ParseDecimalInt64(value->get_ref<const std::string&>());
    }
    if (result && *result >= std::numeric_limits<int>::min() &&
        *result <= std::numeric_limits<int>::max())
      out = int(*result);
    else
      wrong_.emplace_back(key);
  }

  // An array of records; entries that are not objects are skipped.
  template <class T, class Reader>
  void ReadList(const char* key, std::vector<T>& out, Reader reader) {
    const json* value = Find(key);
    if (value == nullptr) return;
    if (!value->is_array()) {
      wrong_.emplace_back(key);
      return;
    }
    // Cleared only once the value is known to be an array, so a refused value keeps the default
    // list while an empty array yields an empty one. Skipped entries are not logged.
    out.clear();
    for (const json& entry : *value)
      if (entry.is_object()) out.push_back(reader(entry));
  }

  // A nested record that may be null; set only from an object.
  template <class T, class Reader>
  void ReadOptional(const char* key, std::optional<T>& out, Reader reader) {
    const json* value = Find(key);
    if (value == nullptr) return;
    // The FromJson readers passed in make their own Fields, so a bad field inside the nested
    // record is logged under that record's name, not this one's.
    if (value->is_object())
      out = reader(*value);
    else
      wrong_.emplace_back(key);
  }

 private:
  // An absent key, a null and a source that is no object look the same to the readers: nullptr,
  // meaning keep the default without noting the key. A FromJson function given an array or a
  // number therefore returns a default record and logs nothing.
  const json* Find(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Both are borrowed: the JSON object and the model name have to outlive the helper.
  const json& object_;
  const char* model_;
  std::vector<std::string> wrong_;
};

ordered_json PinIndexArray(const std::vector<PinIndex>& pins) {
  return ToJsonArray(pins);
}

}  // namespace

// --- Writing ---------------------------------------------------------------------------------

ordered_json ToJson(const TurnModel& m) {
  // ordered_json keeps keys in the order they are first assigned, so the order of these lines is
  // the order in the text; the same holds for the ToJson functions that follow.
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["Color"] = m.Color;
  j["Pos"] = m.Pos;
  j["Remainingtime"] = m.Remainingtime;
  j["TotalActiontime"] = m.TotalActiontime;
  j["BgCount"] = m.BgCount;
  j["IsOpponentPinBite"] = m.IsOpponentPinBite;
  return j;
}

ordered_json ToJson(const TurnSkipModel& m) {
  ordered_json j = ordered_json::object();
  j["Pos"] = m.Pos;
  j["UserId"] = m.UserId;
  j["TurnSkip"] = m.TurnSkip;
  return j;
}

ordered_json ToJson(const DiceNumberModel& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["Position"] = m.Position;
  j["Dice_Number"] = m.Dice_Number;
  j["Remainingtime"] = m.Remainingtime;
  j["TotalActiontime"] = m.TotalActiontime;
  j["IsAutoMove"] = m.IsAutoMove;
  j["IsDiceRotate"] = m.IsDiceRotate;
  return j;
}

ordered_json ToJson(const PinToMove& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["Dice_Number"] = m.Dice_Number;
  j["PinIndex"] = m.PinIndex;
  j["PosFrom"] = m.PosFrom;
  j["PosTo"] = m.PosTo;
  j["ActionTime"] = m.ActionTime;
  j["Pos"] = m.Pos;
  return j;
}

ordered_json ToJson(const Online_PinBite& m) {
  ordered_json j = ordered_json::object();
  j["BitePinIndex"] = m.BitePinIndex;
  j["UserId"] = m.UserId;
  j["ActionTime"] = m.ActionTime;
  j["BiteBy_UserId"] = m.BiteBy_UserId;
  return j;
}

ordered_json ToJson(const WarningMessage& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["Message"] = m.Message;
  return j;
}

ordered_json ToJson(const WelcomeMessage& m) {
  ordered_json j = ordered_json::object();
  j["Message"] = m.Message;
  return j;
}

ordered_json ToJson(const PinIndex& m) {
  ordered_json j = ordered_json::object();
  j["PinName"] = m.PinName;
  j["_PinIndex"] = m._PinIndex;
  return j;
}

ordered_json ToJson(const PinMoveDoneModel& m) {
  ordered_json j = ordered_json::object();
  j["PinIndexes"] = PinIndexArray(m.PinIndexes);
  j["UserId"] = m.UserId;
  j["Dice_Number"] = m.Dice_Number;
  j["IsMove"] = m.IsMove;
  j["IsRepeatMyTurn"] = m.IsRepeatMyTurn;
  return j;
}

ordered_json ToJson(const PinWinHome& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  // An unset winnerpos is written as null rather than left out, and ReadOptional takes that null
  // back as unset.
  j["winnerpos"] = m.winnerpos ? ToJson(*m.winnerpos) : ordered_json(nullptr);
  return j;
}

ordered_json ToJson(const BackgroundUserId& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["BgCount"] = m.BgCount;
  j["Pos"] = m.Pos;
  j["BetAmount"] = m.BetAmount;
  return j;
}

ordered_json ToJson(const UpdatedPlayerPosition& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["PinIndexes"] = PinIndexArray(m.PinIndexes);
  j["BgCount"] = m.BgCount;
  j["IsBackGround"] = m.IsBackGround;
  return j;
}

ordered_json ToJson(const BotPinList& m) {
  ordered_json j = ordered_json::object();
  j["PinName"] = m.PinName;
  j["_PinIndex"] = m._PinIndex;
  j["UserId"] = m.UserId;
  return j;
}

ordered_json ToJson(const WinnerModel& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["UserName"] = m.UserName;
  j["Rank"] = m.Rank;
  j["Amount"] = m.Amount;
  j["IsLeftRoom"] = m.IsLeftRoom;
  j["IsWinner"] = m.IsWinner;
  j["Pos"] = m.Pos;
  return j;
}

ordered_json ToJson(const GameRun& m) {
  ordered_json j = ordered_json::object();
  j["isGameRunning"] = m.isGameRunning;
  return j;
}

ordered_json ToJson(const GameClose& m) {
  ordered_json j = ordered_json::object();
  j["IsGameClose"] = m.IsGameClose;
  return j;
}

ordered_json ToJson(const TextChatSendModel& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["UserName"] = m.UserName;
  j["Message"] = m.Message;
  return j;
}

ordered_json ToJson(const MessageSendModel& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  j["Message"] = m.Message;
  return j;
}

ordered_json ToJson(const EmojiSendModel& m) {
  ordered_json j = ordered_json::object();
  j["UserId"] = m.UserId;
  // The Emoji key is written as null every time and EmojiSendModelFromJson doesn't look at it; the
  // chosen emoji travels in EmojIndex, which holds its name as text.
  j["Emoji"] = nullptr;
  j["EmojIndex"] = m.EmojIndex;
  return j;
}

// Compact output with non-ASCII text left unescaped. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would throw, so a damaged user name cannot stop a send.
std::string JsonText(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// --- Reading ---------------------------------------------------------------------------------

TurnModel TurnModelFromJson(const json& j) {
  TurnModel m;
  Fields f(j, "TurnModel");
  f.Read("UserId", m.UserId);
  f.Read("Color", m.Color);
  f.Read("Pos", m.Pos);
  f.Read("Remainingtime", m.Remainingtime);
  f.Read("TotalActiontime", m.TotalActiontime);
  f.Read("BgCount", m.BgCount);
  f.Read("IsOpponentPinBite", m.IsOpponentPinBite);
  return m;
}

TurnSkipModel TurnSkipModelFromJson(const json& j) {
  TurnSkipModel m;
  Fields f(j, "TurnSkipModel");
  f.Read("Pos", m.Pos);
  f.Read("UserId", m.UserId);
  f.Read("TurnSkip", m.TurnSkip);
  return m;
}

DiceNumberModel DiceNumberModelFromJson(const json& j) {
  DiceNumberModel m;
  Fields f(j, "DiceNumberModel");
  f.Read("UserId", m.UserId);
  f.Read("Position", m.Position);
  f.Read("Dice_Number", m.Dice_Number);
  f.Read("Remainingtime", m.Remainingtime);
  f.Read("TotalActiontime", m.TotalActiontime);
  f.Read("IsAutoMove", m.IsAutoMove);
  f.Read("IsDiceRotate", m.IsDiceRotate);
  return m;
}

PinToMove PinToMoveFromJson(const json& j) {
  PinToMove m;
  Fields f(j, "PinToMove");
  f.Read("UserId", m.UserId);
  f.Read("Dice_Number", m.Dice_Number);
  f.Read("PinIndex", m.PinIndex);
  f.Read("PosFrom", m.PosFrom);
  f.Read("PosTo", m.PosTo);
  // ActionTime is a text field, so 1500 and "1500" both end up as "1500" and ActionTimeMillis can
  // parse either.
  f.Read("ActionTime", m.ActionTime);
  f.Read("Pos", m.Pos);
  return m;
}

Online_PinBite Online_PinBiteFromJson(const json& j) {
  Online_PinBite m;
  Fields f(j, "Online_PinBite");
  f.Read("BitePinIndex", m.BitePinIndex);
  f.Read("UserId", m.UserId);
  f.Read("ActionTime", m.ActionTime);
  f.Read("BiteBy_UserId", m.BiteBy_UserId);
  return m;
}

WarningMessage WarningMessageFromJson(const json& j) {
  WarningMessage m;
  Fields f(j, "WarningMessage");
  f.Read("UserId", m.UserId);
  f.Read("Message", m.Message);
  return m;
}

WelcomeMessage WelcomeMessageFromJson(const json& j) {
  WelcomeMessage m;
  Fields f(j, "WelcomeMessage");
  f.Read("Message", m.Message);
  return m;
}

PinIndex PinIndexFromJson(const json& j) {
  PinIndex m;
  Fields f(j, "PinIndex");
  f.Read("PinName", m.PinName);
  f.Read("_PinIndex", m._PinIndex);
  return m;
}

PinMoveDoneModel PinMoveDoneModelFromJson(const json& j) {
  PinMoveDoneModel m;
  Fields f(j, "PinMoveDoneModel");
  // Each pin goes through PinIndexFromJson, so a pin with a bad field still enters the list with
  // that field at its default.
  f.ReadList("PinIndexes", m.PinIndexes, PinIndexFromJson);
  f.Read("UserId", m.UserId);
  f.Read("Dice_Number", m.Dice_Number);
  f.Read("IsMove", m.IsMove);
  f.Read("IsRepeatMyTurn", m.IsRepeatMyTurn);
  return m;
}

PinWinHome PinWinHomeFromJson(const json& j) {
  PinWinHome m;
  Fields f(j, "PinWinHome");
  f.Read("UserId", m.UserId);
  // A null here, as PinWinHomeRequest writes it, leaves winnerpos unset; an object is read as a
  // whole PinMoveDoneModel, pins included.
  f.ReadOptional("winnerpos", m.winnerpos, PinMoveDoneModelFromJson);
  return m;
}

BackgroundUserId BackgroundUserIdFromJson(const json& j) {
  BackgroundUserId m;
  Fields f(j, "BackgroundUserId");
  f.Read("UserId", m.UserId);
  f.Read("BgCount", m.BgCount);
  f.Read("Pos", m.Pos);
  f.Read("BetAmount", m.BetAmount);
  return m;
}

UpdatedPlayerPosition UpdatedPlayerPositionFromJson(const json& j) {
  UpdatedPlayerPosition m;
  Fields f(j, "UpdatedPlayerPosition");
  f.Read("UserId", m.UserId);
  f.ReadList("PinIndexes", m.PinIndexes, PinIndexFromJson);
  f.Read("BgCount", m.BgCount);
  f.Read("IsBackGround", m.IsBackGround);
  return m;
}

BotPinList BotPinListFromJson(const json& j) {
  BotPinList m;
  Fields f(j, "BotPinList");
  f.Read("PinName", m.PinName);
  f.Read("_PinIndex", m._PinIndex);
  f.Read("UserId", m.UserId);
  return m;
}

WinnerModel WinnerModelFromJson(const json& j) {
  WinnerModel m;
  Fields f(j, "WinnerModel");
  f.Read("UserId", m.UserId);
  f.Read("UserName", m.UserName);
  f.Read("Rank", m.Rank);
  f.Read("Amount", m.Amount);
  f.Read("IsLeftRoom", m.IsLeftRoom);
  f.Read("IsWinner", m.IsWinner);
  f.Read("Pos", m.Pos);
  return m;
}

GameRun GameRunFromJson(const json& j) {
  GameRun m;
  Fields f(j, "GameRun");
  f.Read("isGameRunning", m.isGameRunning);
  return m;
}

GameClose GameCloseFromJson(const json& j) {
  GameClose m;
  Fields f(j, "GameClose");
  f.Read("IsGameClose", m.IsGameClose);
  return m;
}

TextChatSendModel TextChatSendModelFromJson(const json& j) {
  TextChatSendModel m;
  Fields f(j, "TextChatSendModel");
  f.Read("UserId", m.UserId);
  f.Read("UserName", m.UserName);
  f.Read("Message", m.Message);
  return m;
}

MessageSendModel MessageSendModelFromJson(const json& j) {
  MessageSendModel m;
  Fields f(j, "MessageSendModel");
  f.Read("UserId", m.UserId);
  f.Read("Message", m.Message);
  return m;
}

EmojiSendModel EmojiSendModelFromJson(const json& j) {
  EmojiSendModel m;
  Fields f(j, "EmojiSendModel");
  f.Read("UserId", m.UserId);
  f.Read("EmojIndex", m.EmojIndex);
  return m;
}

// Accepts a chat line in both forms: the plain object, and a JSON string whose content is the
// object's text, which is the form TextChatRequest builds. Malformed text, or text that holds an
// array, a number or null, gives none.
std::optional<TextChatSendModel> ParseTextChat(const std::string& text) {
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  if (j.is_object()) return TextChatSendModelFromJson(j);
  // One level of wrapping only: a string inside the string is not a chat line.
  if (j.is_string()) return ParseModel<TextChatSendModel>(j.get_ref<const std::string&>());
  return std::nullopt;
}

// --- 64-bit values carried as decimal text ---------------------------------------------------

std::optional<int64_t> ActionTimeMillis(const PinToMove& move) {
  // "1500" gives 1500; "", "+5" and "12.0" give none, so a caller can tell an unreadable time from
  // zero.
  return JsonFieldReader::ParseDecimalInt64(move.ActionTime);
}

std::optional<int64_t> ActionTimeMillis(const Online_PinBite& bite) {
  return JsonFieldReader::ParseDecimalInt64(bite.ActionTime);
}

std::optional<int64_t> AmountGold(const WinnerModel& winner) {
  return JsonFieldReader::ParseDecimalInt64(winner.Amount);
}

// --- The client's requests -------------------------------------------------------------------

const char* BoolText(bool value) {
  // These words go into string tables, so they reach the text in quotes: "True", not JSON's bare
  // true.
  return value ? "True" : "False";
}

ordered_json ToJson(const StringTable& table) {
  ordered_json j = ordered_json::object();
  for (const auto& [key, value] : table) j[key] = value;
  return j;
}

std::string InitRequest(const std::string& userId) {
  return ToJsonText(StringTable{{"UserId", userId}});
}

// Same content as InitRequest, {"UserId":"7"} for user 7, so the content alone does not tell the
// two requests apart.
std::string DiceRequest(const std::string& userId) {
  return ToJsonText(StringTable{{"UserId", userId}});
}

// Numbers and flags become text before they enter the table: posFrom 3 and diceNumber 4 go out as
// "PosFrom":"3" and "Dice_Number":"4". posTo is sent as given; nothing here derives it from those
// two.
std::string PinSelectedRequest(const std::string& userId, int pinName, int posFrom, int posTo,
                               int diceNumber, bool isRepeatMyTurn, bool isMove) {
  return ToJsonText(StringTable{
      {"UserId", userId},
      {"PinName", std::to_string(pinName)},
      {"PosFrom", std::to_string(posFrom)},
      {"PosTo", std::to_string(posTo)},
      {"Dice_Number", std::to_string(diceNumber)},
      {"IsRepeatMyTurn", BoolText(isRepeatMyTurn)},
      {"IsMove", BoolText(isMove)},
  });
}

// Only the user is filled in; winnerpos is not set here, so the text holds "winnerpos":null.
std::string PinWinHomeRequest(const std::string& userId) {
  PinWinHome m;
  m.UserId = userId;
  return ToJsonText(m);
}

std::string TextChatRequest(const std::string& userId, const std::string& userName,
                            const std::string& message) {
  TextChatSendModel m{userId, userName, message};
  // The record is encoded twice: ToJsonText gives the object's text, and an ordered_json built
  // from that text is a JSON string, not a parsed object. The result starts with "{\"UserId\": its
  // inner quotes escaped, and ParseTextChat unwraps that one level again.
  return JsonText(ordered_json(ToJsonText(m)));
}

std::string MessageRequest(const std::string& userId, const std::string& message) {
  return ToJsonText(MessageSendModel{userId, message});
}

std::string EmojiRequest(const std::string& userId, const std::string& emojiName) {
  EmojiSendModel m;
  m.UserId = userId;
  m.EmojIndex = emojiName;
  return ToJsonText(m);
}
