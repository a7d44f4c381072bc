/*
 * Pins how room models and requests become JSON text, how received JSON is read back, and how
 * finished texts are handed to a sender. Reading works on two levels: text of the wrong overall
 * shape gives an empty optional, while one unusable field only keeps its default and the rest of
 * the record is still read. The sender tests install a recorder as the current RoomEventSender and
 * inspect the code, content and options it received. That current sender and the log capture are
 * shared pointers to test-owned objects, so both are set back to null when a test is done with
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/Constants.h"
#include "common/PlayerModels.h"
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "engine/Log.h"

namespace {

using nlohmann::ordered_json;

// Lists the top-level keys only; those inside a nested object such as winnerpos are not included.
std::vector<std::string> KeysInOrder(const std::string& jsonText) {
  // ordered_json keeps keys in the order they stand in the text. The library's plain json type
  // sorts them by name, which would hide a change of order.
  const ordered_json json = ordered_json::parse(jsonText);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

// Written text, then read back and written again: equal text means every field survived.
template <class T>
std::string Reparsed(const std::string& text) {
  const std::optional<T> model = ParseModel<T>(text);
  return model ? ToJsonText(*model) : "<none>";
}

// One model's written sample, the keys it must have, and the way to read it back.
struct RoundTripCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  // Each row needs Reparsed for a different model type. Wrapping it in a std::function gives all
  // rows one type, so a single loop can run them.
  std::function<std::string(const std::string&)> reparse;
};

// Builds each sample through the real writer. A field that the reader ignored would come back as
// its default and change the second text, so a sample value other than the default is what makes
// such a loss visible. The BackgroundUserId row writes a BgCountModel and reads a
// BackgroundUserId, which ties the two to the same keys in the same order.
std::vector<RoundTripCase> RoundTripCases() {
  // Used twice, on its own and nested as the winnerpos of PinWinHome. The second pin has _PinIndex
  // -1, so a negative value has to survive both ways.
  PinMoveDoneModel done{{{0, 12}, {3, -1}}, "u7", 6, true, false};
  return {
      {"TurnModel",
       ToJsonText(TurnModel{"u1", "Red", 2, 14, 15, 1, false}),
       {"UserId", "Color", "Pos", "Remainingtime", "TotalActiontime", "BgCount",
        "IsOpponentPinBite"},
       Reparsed<TurnModel>},
      {"DiceNumberModel",
       ToJsonText(DiceNumberModel{"u2", 3, 6, 9, 15, true, true}),
       {"UserId", "Position", "Dice_Number", "Remainingtime", "TotalActiontime", "IsAutoMove",
        "IsDiceRotate"},
       Reparsed<DiceNumberModel>},
      {"PinToMove",
       ToJsonText(PinToMove{"u3", 5, 2, 47, 0, "1700000000123", 1}),
       {"UserId", "Dice_Number", "PinIndex", "PosFrom", "PosTo", "ActionTime", "Pos"},
       Reparsed<PinToMove>},
      {"Online_PinBite",
       ToJsonText(Online_PinBite{1, "u4", "99", "u5"}),
       {"BitePinIndex", "UserId", "ActionTime", "BiteBy_UserId"},
       Reparsed<Online_PinBite>},
      {"PinMoveDoneModel",
       ToJsonText(done),
       {"PinIndexes", "UserId", "Dice_Number", "IsMove", "IsRepeatMyTurn"},
       Reparsed<PinMoveDoneModel>},
      {"PinWinHome with winnerpos",
       ToJsonText(PinWinHome{"u7", done}),
       {"UserId", "winnerpos"},
       Reparsed<PinWinHome>},
      {"BackgroundUserId",
       ToJsonText(BgCountModel{"u8", 2, 3, "500"}),
       {"UserId", "BgCount", "Pos", "BetAmount"},
       Reparsed<BackgroundUserId>},
      {"UpdatedPlayerPosition",
       ToJsonText(UpdatedPlayerPosition{"u9", {{1, 57}}, 1, true}),
       {"UserId", "PinIndexes", "BgCount", "IsBackGround"},
       Reparsed<UpdatedPlayerPosition>},
      {"WinnerModel",
       ToJsonText(WinnerModel{"u10", "Asha", 1, "9223372036854775807", false, true, 0}),
       {"UserId", "UserName", "Rank", "Amount", "IsLeftRoom", "IsWinner", "Pos"},
       Reparsed<WinnerModel>},
      {"EmojiSendModel",
       EmojiRequest("u11", "Smile"),
       {"UserId", "Emoji", "EmojIndex"},
       Reparsed<EmojiSendModel>},
  };
}

TEST(RoomModels, WrittenKeysFollowDeclarationOrderAndReadBackUnchanged) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    // Needed beside the round trip: a key missing from the writer would be missing from both texts
    // and they would still be equal.
    EXPECT_EQ(KeysInOrder(c.text), c.keys);
    EXPECT_EQ(c.reparse(c.text), c.text);
  }
}

// The exact text each model and request goes on the wire as, for a sample with every field
// set. Peers compare these texts, so a change of key order, number form or escaping shows here.
TEST(RoomModels, EveryModelWritesItsWireTextByteForByte) {
  // Unlike the round-trip sample, both flags are true here, so neither can pass by being written
  // as a default false.
  const PinMoveDoneModel done{{{0, 12}, {3, 57}}, "u7", 6, true, true};
  // written owns its text because each row's value is a temporary string built at run time;
  // expected can point at a literal.
  struct Case {
    const char* name;
    std::string written;
    const char* expected;
  };
  const Case cases[] = {
      {"Playerdata",
       JsonText(ToJson(Playerdata{"u1", "Asha \"A\"", "https://f/in.png", "https://p/1.png", "2", 500, 2,
                                  "India"})),
       R"({"UserId":"u1","UserName":"Asha \"A\"","CountryFlag":"https://f/in.png","ProfilePic":"https://p/1.png","ColorIndex":"2","BetAmount":500,"position":2,"countryName":"India"})"},
      {"PositionModel", JsonText(ToJson(PositionModel{3})), R"({"Pos":3})"},
      {"TurnModel", ToJsonText(TurnModel{"u1", "2", 2, 14, 15, 1, false}),
       R"({"UserId":"u1","Color":"2","Pos":2,"Remainingtime":14,"TotalActiontime":15,"BgCount":1,"IsOpponentPinBite":false})"},
      {"TurnSkipModel", ToJsonText(TurnSkipModel{1, "u2", 3}), R"({"Pos":1,"UserId":"u2","TurnSkip":3})"},
      {"DiceNumberModel", ToJsonText(DiceNumberModel{"u2", 3, 6, 9, 15, true, false}),
       R"({"UserId":"u2","Position":3,"Dice_Number":6,"Remainingtime":9,"TotalActiontime":15,"IsAutoMove":true,"IsDiceRotate":false})"},
      {"PinToMove", ToJsonText(PinToMove{"u3", 5, 2, 47, -4, "1700000000123", 1}),
       R"({"UserId":"u3","Dice_Number":5,"PinIndex":2,"PosFrom":47,"PosTo":-4,"ActionTime":"1700000000123","Pos":1})"},
      {"Online_PinBite", ToJsonText(Online_PinBite{1, "u4", "99", "u5"}),
       R"({"BitePinIndex":1,"UserId":"u4","ActionTime":"99","BiteBy_UserId":"u5"})"},
      {"WarningMessage", ToJsonText(WarningMessage{"u6", "not your roll now"}),
       R"({"UserId":"u6","Message":"not your roll now"})"},
      {"WelcomeMessage", ToJsonText(WelcomeMessage{"The match begins"}), R"({"Message":"The match begins"})"},
      {"PinIndex", ToJsonText(PinIndex{2, -1}), R"({"PinName":2,"_PinIndex":-1})"},
      {"PinMoveDoneModel", ToJsonText(done),
       R"({"PinIndexes":[{"PinName":0,"_PinIndex":12},{"PinName":3,"_PinIndex":57}],"UserId":"u7","Dice_Number":6,"IsMove":true,"IsRepeatMyTurn":true})"},
      {"PinWinHome", ToJsonText(PinWinHome{"u7", done}),
       R"({"UserId":"u7","winnerpos":{"PinIndexes":[{"PinName":0,"_PinIndex":12},{"PinName":3,"_PinIndex":57}],"UserId":"u7","Dice_Number":6,"IsMove":true,"IsRepeatMyTurn":true}})"},
      {"BackgroundUserId", ToJsonText(BackgroundUserId{"u8", 2, 3, "500"}),
       R"({"UserId":"u8","BgCount":2,"Pos":3,"BetAmount":"500"})"},
      {"UpdatedPlayerPosition", ToJsonText(UpdatedPlayerPosition{"u9", {{1, 57}, {2, -1}}, 1, true}),
       R"({"UserId":"u9","PinIndexes":[{"PinName":1,"_PinIndex":57},{"PinName":2,"_PinIndex":-1}],"BgCount":1,"IsBackGround":true})"},
      {"BotPinList", ToJsonText(BotPinList{1, 33, "computer-1"}),
       R"({"PinName":1,"_PinIndex":33,"UserId":"computer-1"})"},
      {"WinnerModel list",
       JsonText(ToJsonArray(std::vector<WinnerModel>{{"u10", "Ravi", 1, "1800", false, true, 0},
                                                     {"u11", "Mei", 2, "0", true, false, 2}})),
       R"([{"UserId":"u10","UserName":"Ravi","Rank":1,"Amount":"1800","IsLeftRoom":false,"IsWinner":true,"Pos":0},{"UserId":"u11","UserName":"Mei","Rank":2,"Amount":"0","IsLeftRoom":true,"IsWinner":false,"Pos":2}])"},
      {"GameRun", ToJsonText(GameRun{true}), R"({"isGameRunning":true})"},
      {"GameClose", ToJsonText(GameClose{true}), R"({"IsGameClose":true})"},
      {"TextChatSendModel", ToJsonText(TextChatSendModel{"u1", "Asha", "h\u00e9llo \u2713 <b>"}),
       R"({"UserId":"u1","UserName":"Asha","Message":"héllo ✓ <b>"})"},
      {"MessageSendModel", ToJsonText(MessageSendModel{"u3", "Well played"}),
       R"({"UserId":"u3","Message":"Well played"})"},
      {"EmojiSendModel", ToJsonText(EmojiSendModel{"u4", nullptr, "Smile"}),
       R"({"UserId":"u4","Emoji":null,"EmojIndex":"Smile"})"},
      {"InitRequest", InitRequest("u1"), R"({"UserId":"u1"})"},
      {"DiceRequest", DiceRequest("u1"), R"({"UserId":"u1"})"},
      {"PinSelectedRequest", PinSelectedRequest("u1", 3, 50, 3, 5, false),
       R"({"UserId":"u1","PinName":"3","PosFrom":"50","PosTo":"3","Dice_Number":"5","IsRepeatMyTurn":"False","IsMove":"True"})"},
      {"PinWinHomeRequest", PinWinHomeRequest("u1"), R"({"UserId":"u1","winnerpos":null})"},
      {"TextChatRequest", TextChatRequest("u1", "Asha", "hi \"there\"\n"),
       R"("{\"UserId\":\"u1\",\"UserName\":\"Asha\",\"Message\":\"hi \\\"there\\\"\\n\"}")"},
      {"TextChatRequest, bad UTF-8", TextChatRequest("u1", "A\xFF", "\xC3"),
       R"("{\"UserId\":\"u1\",\"UserName\":\"A)" "\xEF\xBF\xBD" R"(\",\"Message\":\")" "\xEF\xBF\xBD" R"(\"}")"},
      {"MessageRequest", MessageRequest("u1", "Good luck"), R"({"UserId":"u1","Message":"Good luck"})"},
      {"EmojiRequest", EmojiRequest("u1", "Laugh"), R"({"UserId":"u1","Emoji":null,"EmojIndex":"Laugh"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as text, not as parsed JSON, since two JSON objects can be equal with different
    // spacing, number forms or escapes.
    EXPECT_EQ(c.written, c.expected);
  }
}

// What a received field of each kind is read as, in each form a peer might send it: lenient
// forms that are still exact. The player records also take numbers as text the way strtoll
// reads them (" 12", "+12"), as they always have; their stake is 64 bits wide.
TEST(RoomModels, ReceivedFieldsAreReadByTheirKindsRules) {
  // One received value with the result expected from every reader. The same value is tried as
  // text, as an int, as a flag and as a 64-bit stake, so a row shows where the readers differ.
  struct Case {
    const char* value;   // JSON text of the field's value
    const char* text;    // DiceNumberModel.UserId
    int number;          // DiceNumberModel.Position
    bool flag;           // DiceNumberModel.IsAutoMove (default false)
    const char* seatText;  // Playerdata.UserId
    int64_t seatNumber;    // Playerdata.BetAmount
    int pos;               // PositionModel.Pos
  };
  // 12.0 is a whole number and reads as 12, while 12.5 would lose its fraction and gives 0; as
  // text both keep their spelling. 3000000000 is above the int limit of 2147483647, so the int
  // fields give 0 and only the 64-bit stake holds it. 18446744073709551615 is too large for that
  // as well, yet survives as text. A space before the digits is accepted by the player records,
  // but one after them is not, so "12 " gives 0 everywhere.
  const Case cases[] = {
      {R"("12")", "12", 12, false, "12", 12, 12},
      {R"(12)", "12", 12, false, "12", 12, 12},
      {R"(-7)", "-7", -7, false, "-7", -7, -7},
      {R"(12.0)", "12.0", 12, false, "12.0", 12, 12},
      {R"(12.5)", "12.5", 0, false, "12.5", 0, 0},
      {R"(" 12")", " 12", 0, false, " 12", 12, 12},
      {R"("+12")", "+12", 0, false, "+12", 12, 12},
      {R"("12 ")", "12 ", 0, false, "12 ", 0, 0},
      {R"("1e1")", "1e1", 0, false, "1e1", 0, 0},
      {R"(3000000000)", "3000000000", 0, false, "3000000000", 3000000000, 0},
      {R"(18446744073709551615)", "18446744073709551615", 0, false, "18446744073709551615", 0, 0},
      {R"("True")", "True", 0, true, "True", 0, 0},
      {R"("FALSE")", "FALSE", 0, false, "FALSE", 0, 0},
      {R"(true)", "", 0, true, "", 0, 0},
      {R"(null)", "", 0, false, "", 0, 0},
      {R"([1])", "", 0, false, "", 0, 0},
      {R"({"a":1})", "", 0, false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string v = c.value;
    // The value is spliced in as raw JSON, so a row's own quotes decide whether it arrives as text
    // or as a number. One record carries it in three fields of different kinds.
    const auto dice = ParseModel<DiceNumberModel>(R"({"UserId":)" + v + R"(,"Position":)" + v +
                                                  R"(,"IsAutoMove":)" + v + "}");
    // Even a value that none of the three fields can use must not lose the record. Stopping here
    // also keeps the reads below off an empty optional.
    ASSERT_TRUE(dice);
    const auto seats = ParsePlayerdataList(R"([{"UserId":)" + v + R"(,"BetAmount":)" + v + "}]");
    // The optional is tested before its size, and the size before element 0 is read further down.
    ASSERT_TRUE(seats && seats->size() == 1);
    const auto positions = ParsePositionList(R"([{"Pos":)" + v + "}]");
    ASSERT_TRUE(positions && positions->size() == 1);
    EXPECT_EQ(dice->UserId, c.text);
    EXPECT_EQ(dice->Position, c.number);
    EXPECT_EQ(dice->IsAutoMove, c.flag);
    EXPECT_EQ((*seats)[0].UserId, c.seatText);
    EXPECT_EQ((*seats)[0].BetAmount, c.seatNumber);
    EXPECT_EQ((*positions)[0].Pos, c.pos);
  }
}

// With true as the default, a received false can be told apart from a field that was never read. A
// missing key and a null both leave the default in place, and the text "False" counts as a real
// false.
TEST(RoomModels, TurnModelOpponentPinBiteIsTrueUnlessSentFalse) {
  EXPECT_TRUE(ParseModel<TurnModel>(R"({"UserId":"u1","Pos":2})")->IsOpponentPinBite);
  EXPECT_TRUE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":null})")->IsOpponentPinBite);
  EXPECT_FALSE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":false})")->IsOpponentPinBite);
  EXPECT_FALSE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":"False"})")->IsOpponentPinBite);
  // The default belongs to the type itself, so a TurnModel built locally starts out the same as
  // one read without the key.
  EXPECT_TRUE(TurnModel{}.IsOpponentPinBite);
}

TEST(RoomModels, PinIndexKeysCarryTheLeadingUnderscore) {
  EXPECT_EQ(ToJsonText(PinIndex{2, 40}), R"({"PinName":2,"_PinIndex":40})");
  EXPECT_EQ(ToJsonText(BotPinList{1, 33, "bot"}), R"({"PinName":1,"_PinIndex":33,"UserId":"bot"})");

  EXPECT_EQ(ParseModel<PinIndex>(R"({"PinName":3,"_PinIndex":56})")->_PinIndex, 56);
  // Without the underscore the key is unknown and ignored, so the field keeps its default 0
  // instead of taking 56. PinToMove does use a plain "PinIndex" key, so the two are easy to mix
  // up.
  EXPECT_EQ(ParseModel<PinIndex>(R"({"PinName":3,"PinIndex":56})")->_PinIndex, 0);
  // The list reader has to use the same underscored key; -1 differs from the default 0, so it
  // shows that the value was really read.
  const auto bots = ParseModelList<BotPinList>(R"([{"PinName":0,"_PinIndex":-1,"UserId":"b"}])");
  ASSERT_TRUE(bots && bots->size() == 1);
  EXPECT_EQ((*bots)[0]._PinIndex, -1);
  EXPECT_EQ((*bots)[0].UserId, "b");
}

TEST(RoomModels, PinSelectedTableHasSevenTextEntriesInOrderWithIsMoveTrue) {
  // The arguments after the user are the pin, the position it leaves, the position it reaches, the
  // dice number and the repeat flag. IsMove has no argument and is written as "True" whatever the
  // others are.
  const std::string text = PinSelectedRequest("u1", 3, -1, 1, 6, true);
  EXPECT_EQ(text, R"({"UserId":"u1","PinName":"3","PosFrom":"-1","PosTo":"1","Dice_Number":"6",)"
                  R"("IsRepeatMyTurn":"True","IsMove":"True"})");
  const ordered_json j = ordered_json::parse(PinSelectedRequest("u1", 0, 50, 3, 5, false));
  EXPECT_EQ(j["IsRepeatMyTurn"], "False");
  EXPECT_EQ(j["IsMove"], "True");
  // Numbers and flags go out as JSON strings here, unlike in PinToMove, where Dice_Number and the
  // positions are JSON numbers. One bare number or boolean would fail this.
  for (const auto& [key, value] : j.items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST(RoomModels, SmallRequestsAreStringTables) {
  EXPECT_EQ(InitRequest("u-1"), R"({"UserId":"u-1"})");
  EXPECT_EQ(DiceRequest("u-2"), R"({"UserId":"u-2"})");
  // The capital first letter is part of the format. BoolText returns a character pointer, so the
  // contents must be compared, not the addresses.
  EXPECT_STREQ(BoolText(true), "True");
  EXPECT_STREQ(BoolText(false), "False");
  // A repeated key keeps its first place and the later value.
  EXPECT_EQ(JsonText(ToJson(StringTable{{"b", "1"}, {"a", "2"}, {"b", "3"}})),
            R"({"b":"3","a":"2"})");
  EXPECT_EQ(MessageRequest("u3", "Well played"), R"({"UserId":"u3","Message":"Well played"})");
}

TEST(RoomModels, PinWinHomeWritesUnsetWinnerposAsNull) {
  EXPECT_EQ(PinWinHomeRequest("u5"), R"({"UserId":"u5","winnerpos":null})");
  // An explicit null and a value of the wrong type, the 7 below, both leave winnerpos unset;
  // neither makes the record itself fail to parse.
  EXPECT_FALSE(ParseModel<PinWinHome>(R"({"UserId":"u5","winnerpos":null})")->winnerpos);
  EXPECT_FALSE(ParseModel<PinWinHome>(R"({"UserId":"u5","winnerpos":7})")->winnerpos);
  // A nested object is read by the same lenient rules as a top-level one. UserId and Dice_Number
  // are absent here, and winnerpos is still set.
  const auto set = ParseModel<PinWinHome>(
      R"({"UserId":"u5","winnerpos":{"PinIndexes":[{"PinName":1,"_PinIndex":57},3],"IsMove":true}})");
  ASSERT_TRUE(set && set->winnerpos);
  ASSERT_EQ(set->winnerpos->PinIndexes.size(), 1u);  // the non-object entry is skipped
  EXPECT_EQ(set->winnerpos->PinIndexes[0]._PinIndex, 57);
  EXPECT_TRUE(set->winnerpos->IsMove);
}

// Chat is encoded twice: the model becomes JSON text, and that text is sent as the content of a
// JSON string. The test undoes the outer layer with the JSON library, then gives ParseTextChat
// both forms.
TEST(RoomModels, TextChatIsSentAsAJsonStringHoldingTheModel) {
  const std::string wire = TextChatRequest("u1", "Asha", "hi \"there\"");
  const ordered_json outer = ordered_json::parse(wire);
  ASSERT_TRUE(outer.is_string());
  const std::string inner = outer.get<std::string>();
  EXPECT_EQ(inner, R"({"UserId":"u1","UserName":"Asha","Message":"hi \"there\""})");

  // The reader takes the wrapped text as well as the bare object, and both must give the same
  // model.
  const auto fromString = ParseTextChat(wire);
  const auto fromObject = ParseTextChat(inner);
  ASSERT_TRUE(fromString && fromObject);
  EXPECT_EQ(fromString->Message, "hi \"there\"");
  EXPECT_EQ(ToJsonText(*fromString), ToJsonText(*fromObject));

  // The outer string is valid JSON, but its content is not, so nothing can be read from it.
  EXPECT_FALSE(ParseTextChat(R"("not json")"));
  // Just one layer is removed. Dumping the wire text as a string adds a second, so after
  // unwrapping the reader still holds a string rather than an object and gives none.
  EXPECT_FALSE(ParseTextChat(ordered_json(wire).dump()));  // wrapped twice
  EXPECT_FALSE(ParseTextChat("[1]"));
}

TEST(RoomModels, TextThatIsNotValidUtf8IsWrittenWithoutThrowing) {
  // FF can't occur in UTF-8 at all, and C3 begins a two-byte letter whose second byte is missing.
  // The JSON library throws on such text by default when writing, so the writer has to choose
  // another way of handling it.
  const std::string wire = TextChatRequest("u1", "A\xFF", "\xC3");
  const auto chat = ParseTextChat(wire);
  // Damaged letters in the name and message must not cost the receiver the whole chat line.
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->UserId, "u1");
}

TEST(RoomModels, ParseGivesNoneForTextThatIsNotTheExpectedShape) {
  // Several of these are valid JSON of another kind: a list, a number, null. The string holding
  // "{}" is refused too, since ParseModel doesn't unwrap strings as ParseTextChat does. Text after
  // a complete object makes the whole input invalid.
  for (const std::string text : {"", "not json", "{", "[]", "[{\"Pos\":1}]", "42", "\"{}\"", "null",
                                 "{\"Pos\":1} trailing"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseModel<TurnModel>(text));
  }
  // The list reader wants an array at the top; a lone object is not taken as a list of one.
  EXPECT_FALSE(ParseModelList<WinnerModel>("{}"));
  EXPECT_FALSE(ParseModelList<WinnerModel>("7"));
  EXPECT_FALSE(ParseModelList<WinnerModel>("[{"));
  // Entries that aren't objects are skipped without failing the list. The remaining two keep their
  // order of arrival, so Rank 2 stays before Rank 1.
  const auto list = ParseModelList<WinnerModel>(R"([1, {"Rank":2}, "x", null, {"Rank":1}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Rank, 2);
  EXPECT_EQ((*list)[1].Rank, 1);
  // An empty array is a successful read of no entries, which callers can tell from the none that
  // unreadable text gives.
  EXPECT_TRUE(ParseModelList<TurnSkipModel>("[]")->empty());
}

// Each field is unusable for its own reason: 1.5 is not whole, 99999999999 doesn't fit an int,
// true is not a number and 1 is not a flag. The record is still returned, with every field at its
// default.
TEST(RoomModels, WrongTypedFieldsKeepTheirDefaults) {
  std::vector<std::string> logged;
  // The log writes into this local vector from here until the capture is ended.
  eng::log::SetCapture(&logged);
  const auto turn = ParseModel<TurnModel>(
      R"({"UserId":[1],"Color":{"a":1},"Pos":"two","Remainingtime":1.5,)"
      R"("TotalActiontime":99999999999,"BgCount":true,"IsOpponentPinBite":1})");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->UserId, "");
  EXPECT_EQ(turn->Color, "");
  EXPECT_EQ(turn->Pos, 0);
  EXPECT_EQ(turn->Remainingtime, 0);
  EXPECT_EQ(turn->TotalActiontime, 0);
  EXPECT_EQ(turn->BgCount, 0);
  // Stays true because that is this field's default, not because the 1 was read as true.
  EXPECT_TRUE(turn->IsOpponentPinBite);
  // The log holds the address of a local vector, so the capture has to end before that vector goes
  // out of scope.
  eng::log::SetCapture(nullptr);
  // One line for the whole record, naming every field that was dropped.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("TurnModel"), std::string::npos);
  EXPECT_NE(logged[0].find("Remainingtime"), std::string::npos);
  EXPECT_NE(logged[0].find("IsOpponentPinBite"), std::string::npos);

  // A single object where a list is declared is not turned into a one-entry list; the list stays
  // empty. "yes" is not one of the accepted flag texts, so the flag stays false.
  const auto done =
      ParseModel<UpdatedPlayerPosition>(R"({"PinIndexes":{"PinName":1},"IsBackGround":"yes"})");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->PinIndexes.empty());
  EXPECT_FALSE(done->IsBackGround);
}

// Conversions are taken when nothing is lost: a number as text, digits in quotes as an int, 6.0 as
// 6, and "true" as a flag.
TEST(RoomModels, LenientFormsThatAreStillExactAreTaken) {
  const auto dice = ParseModel<DiceNumberModel>(
      R"({"UserId":12345,"Position":"3","Dice_Number":6.0,"Remainingtime":"+4","IsAutoMove":"true"})");
  ASSERT_TRUE(dice);
  EXPECT_EQ(dice->UserId, "12345");
  EXPECT_EQ(dice->Position, 3);
  EXPECT_EQ(dice->Dice_Number, 6);
  EXPECT_EQ(dice->Remainingtime, 0);  // "+4" is not a plain decimal integer
  EXPECT_TRUE(dice->IsAutoMove);

  // A 64-bit number sent where text is declared keeps every digit.
  const auto move = ParseModel<PinToMove>(R"({"ActionTime":1700000000123})");
  ASSERT_TRUE(move);
  EXPECT_EQ(move->ActionTime, "1700000000123");
}

// ActionTime travels as text and is turned into a number only on request. A text that isn't a
// plain decimal gives nullopt rather than 0, so an unreadable time can't be mistaken for time
// zero.
TEST(RoomModels, ActionTimeIsAStrictDecimal64BitInteger) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  };
  // The largest 64-bit value is accepted, while the twenty nines overflow and give nullopt instead
  // of being clamped. Exponents, empty text and a leading space are refused as well.
  const Case cases[] = {
      {"180", 180},
      {"-5", -5},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {" 7", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PinToMove move;
    move.ActionTime = c.text;
    EXPECT_EQ(ActionTimeMillis(move), c.expected);
    // The two message types have separate overloads of ActionTimeMillis, so each text is run
    // through both to keep their rules the same.
    Online_PinBite bite;
    bite.ActionTime = c.text;
    EXPECT_EQ(ActionTimeMillis(bite), c.expected);
  }
  // A winner's Amount is also a number carried as text, and a minus sign is kept.
  EXPECT_EQ(AmountGold(WinnerModel{"u", "n", 1, "-250", false, false, 0}), -250);
}

TEST(RoomModels, EmojiIsAlwaysNullOnTheWire) {
  EXPECT_EQ(EmojiRequest("u1", "Laugh"), R"({"UserId":"u1","Emoji":null,"EmojIndex":"Laugh"})");
  // An object received under Emoji is not an error, and it doesn't come back out: writing the
  // model again gives null. EmojIndex alone carries the choice.
  const auto emoji =
      ParseModel<EmojiSendModel>(R"({"UserId":"u1","Emoji":{"x":1},"EmojIndex":"Cry"})");
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->EmojIndex, "Cry");
  EXPECT_EQ(ToJson(*emoji)["Emoji"], nullptr);
}

// Makes a recorder the current sender for each test, so sends end up in a list instead of a room.
class RoomEventSenderTest : public ::testing::Test {
 protected:
  void SetUp() override { RoomEventSender::SetCurrent(&recorder_); }
  // The current sender is a plain pointer to the member below, so it is cleared while the recorder
  // still exists.
  void TearDown() override { RoomEventSender::SetCurrent(nullptr); }
  RecordingRoomEventSender recorder_;
};

TEST_F(RoomEventSenderTest, DispatcherSendsAreReliableToAllUncachedAndEncrypted) {
  EXPECT_TRUE(SendFromDispatcher(Constants::SEND_GAME_INIT, InitRequest("u1")));
  ASSERT_EQ(recorder_.Sent().size(), 1u);
  const auto& e = recorder_.Sent()[0];
  EXPECT_EQ(e.code, Constants::SEND_GAME_INIT);
  EXPECT_EQ(e.content, R"({"UserId":"u1"})");
  // These four options are the dispatcher's own fixed choice; the caller passes just a code and a
  // content. Play scene sends differ from them in encryption alone.
  EXPECT_TRUE(e.options.reliable);
  EXPECT_TRUE(e.options.toAllIncludingSender);
  EXPECT_FALSE(e.options.cached);
  EXPECT_TRUE(e.options.encrypted);

  // A refusing sender still records the event, so the count rises to 2 while the call returns
  // false. The result therefore tells whether the sender accepted the event, not whether it was
  // handed over.
  recorder_.SetAccept(false);
  EXPECT_FALSE(SendFromDispatcher(Constants::SEND_DICE_NUMBER, DiceRequest("u1")));
  EXPECT_EQ(recorder_.Sent().size(), 2u);
  recorder_.Clear();
  EXPECT_TRUE(recorder_.Sent().empty());
}

TEST_F(RoomEventSenderTest, PlaySceneSendsAreUnencryptedAndSuppressedWhileInternetIsLost) {
  // The last argument says that the internet is lost. The call then returns false before reaching
  // the sender, so nothing is recorded, unlike a refusal by the sender.
  EXPECT_FALSE(
      SendFromPlayScene(Constants::SEND_TEXT_MESSAGE_EVENT, MessageRequest("u", "gg"), true));
  EXPECT_TRUE(recorder_.Sent().empty());

  EXPECT_TRUE(
      SendFromPlayScene(Constants::SEND_TEXT_MESSAGE_EVENT, MessageRequest("u", "gg"), false));
  ASSERT_EQ(recorder_.Sent().size(), 1u);
  const auto& e = recorder_.Sent()[0];
  EXPECT_EQ(e.code, Constants::SEND_TEXT_MESSAGE_EVENT);
  EXPECT_TRUE(e.options.reliable);
  EXPECT_TRUE(e.options.toAllIncludingSender);
  EXPECT_FALSE(e.options.cached);
  // The one option that differs from a dispatcher send.
  EXPECT_FALSE(e.options.encrypted);
}

TEST_F(RoomEventSenderTest, WithoutACurrentSenderEventsAreDropped) {
  // The recorder still exists but is no longer installed, so its empty list at the end shows that
  // neither call kept using an earlier sender.
  RoomEventSender::SetCurrent(nullptr);
  EXPECT_FALSE(SendFromDispatcher(Constants::LEAVE_ROOM, PinWinHomeRequest("u")));
  EXPECT_FALSE(SendFromPlayScene(Constants::LEAVE_ROOM, PinWinHomeRequest("u"), false));
  EXPECT_TRUE(recorder_.Sent().empty());

  {
    // Lives only in this inner block, so that its destructor runs while it is still the current
    // sender. Without the uninstall, Current would return a pointer to a destroyed object.
    RecordingRoomEventSender shortLived;
    RoomEventSender::SetCurrent(&shortLived);
    EXPECT_EQ(RoomEventSender::Current(), &shortLived);
  }
  EXPECT_EQ(RoomEventSender::Current(), nullptr);  // uninstalled by its destructor
}

}  // namespace
