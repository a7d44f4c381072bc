/*
 * Pins down the JSON text that room models are written as, how forgiving the reader is, and the
 * delivery options that room events carry. The model tests build models, write them, compare the
 * text and parse it back, then feed the parser malformed text and wrong-typed fields. The sender
 * tests pass request texts through a recorder installed as the current RoomEventSender and inspect
 * what arrived there. That current sender is global, so the fixture installs it before a test body
 * and removes it afterwards.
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
#include "common/RoomEventSender.h"
#include "common/RoomModels.h"
#include "engine/Log.h"

namespace {

using nlohmann::ordered_json;

// ordered_json keeps keys in the order of the text. The default nlohmann::json sorts them, which
// would make a check of the written order meaningless.
std::vector<std::string> KeysInOrder(const std::string& jsonText) {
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

// One row of the round-trip table. The std::function hides the model type, so rows for unrelated
// models fit in one vector.
struct RoundTripCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  std::function<std::string(const std::string&)> reparse;
};

// A new model joins the round-trip check by adding a row here, with its keys in written order. The
// BackgroundUserId row writes a BgCountModel and reads it as BackgroundUserId, so both must agree
// on keys and order. TurnModel carries IsOpponentPinBite false because its default is true: a lost
// value would come back changed.
std::vector<RoundTripCase> RoundTripCases() {
  // Used twice: as a record of its own and nested in PinWinHome. The PinWinHome row lists just two
  // keys because KeysInOrder looks at the outer object alone.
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

// Both checks are needed. A round trip alone would still pass if writer and reader agreed on a
// wrong key, and the key list alone says nothing about whether values are read back.
TEST(RoomModels, WrittenKeysFollowDeclarationOrderAndReadBackUnchanged) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysInOrder(c.text), c.keys);
    EXPECT_EQ(c.reparse(c.text), c.text);
  }
}

// The field defaults to true, so a missing key and a null both leave it true. Capitalised text
// "False" is accepted as a boolean, matching the spelling that BoolText produces.
TEST(RoomModels, TurnModelOpponentPinBiteIsTrueUnlessSentFalse) {
  EXPECT_TRUE(ParseModel<TurnModel>(R"({"UserId":"u1","Pos":2})")->IsOpponentPinBite);
  EXPECT_TRUE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":null})")->IsOpponentPinBite);
  EXPECT_FALSE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":false})")->IsOpponentPinBite);
  EXPECT_FALSE(ParseModel<TurnModel>(R"({"IsOpponentPinBite":"False"})")->IsOpponentPinBite);
  EXPECT_TRUE(TurnModel{}.IsOpponentPinBite);
}

// The underscore is part of the key on the wire. Without it the key is simply unknown:
// {"PinIndex":56} parses, but _PinIndex stays 0 instead of becoming 56.
TEST(RoomModels, PinIndexKeysCarryTheLeadingUnderscore) {
  EXPECT_EQ(ToJsonText(PinIndex{2, 40}), R"({"PinName":2,"_PinIndex":40})");
  EXPECT_EQ(ToJsonText(BotPinList{1, 33, "bot"}), R"({"PinName":1,"_PinIndex":33,"UserId":"bot"})");

  EXPECT_EQ(ParseModel<PinIndex>(R"({"PinName":3,"_PinIndex":56})")->_PinIndex, 56);
  EXPECT_EQ(ParseModel<PinIndex>(R"({"PinName":3,"PinIndex":56})")->_PinIndex, 0);
  const auto bots = ParseModelList<BotPinList>(R"([{"PinName":0,"_PinIndex":-1,"UserId":"b"}])");
  // Must be an ASSERT, since the lines below index the list. The && keeps size() from being
  // reached when the parse gave nothing.
  ASSERT_TRUE(bots && bots->size() == 1);
  EXPECT_EQ((*bots)[0]._PinIndex, -1);
  EXPECT_EQ((*bots)[0].UserId, "b");
}

// Numbers and booleans travel as text here, so -1 becomes "-1" and true becomes "True". IsMove has
// no parameter of its own.
TEST(RoomModels, PinSelectedTableHasSevenTextEntriesInOrderWithIsMoveTrue) {
  const std::string text = PinSelectedRequest("u1", 3, -1, 1, 6, true);
  EXPECT_EQ(text, R"({"UserId":"u1","PinName":"3","PosFrom":"-1","PosTo":"1","Dice_Number":"6",)"
                  R"("IsRepeatMyTurn":"True","IsMove":"True"})");
  // Flipping the last argument shows which of the two boolean entries follows it: IsRepeatMyTurn
  // turns to "False" while IsMove stays "True".
  const ordered_json j = ordered_json::parse(PinSelectedRequest("u1", 0, 50, 3, 5, false));
  EXPECT_EQ(j["IsRepeatMyTurn"], "False");
  EXPECT_EQ(j["IsMove"], "True");
  for (const auto& [key, value] : j.items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST(RoomModels, SmallRequestsAreStringTables) {
  EXPECT_EQ(InitRequest("u-1"), R"({"UserId":"u-1"})");
  EXPECT_EQ(DiceRequest("u-2"), R"({"UserId":"u-2"})");
  // The capital letter matters, because these words go into the string tables as they are. STREQ
  // compares the characters, where EXPECT_EQ on C strings would compare addresses.
  EXPECT_STREQ(BoolText(true), "True");
  EXPECT_STREQ(BoolText(false), "False");
  // A repeated key keeps its first place and the later value.
  EXPECT_EQ(JsonText(ToJson(StringTable{{"b", "1"}, {"a", "2"}, {"b", "3"}})),
            R"({"b":"3","a":"2"})");
  EXPECT_EQ(MessageRequest("u3", "Well played"), R"({"UserId":"u3","Message":"Well played"})");
}

// An unset winnerpos is written as an explicit null, not left out. On reading, null and a value of
// the wrong kind, such as 7, both leave it unset without failing the whole record.
TEST(RoomModels, PinWinHomeWritesUnsetWinnerposAsNull) {
  EXPECT_EQ(PinWinHomeRequest("u5"), R"({"UserId":"u5","winnerpos":null})");
  EXPECT_FALSE(ParseModel<PinWinHome>(R"({"UserId":"u5","winnerpos":null})")->winnerpos);
  EXPECT_FALSE(ParseModel<PinWinHome>(R"({"UserId":"u5","winnerpos":7})")->winnerpos);
  // The array holds one pin object and the bare number 3. The object is kept, so the result has
  // size 1, and the fields beside the array are still read.
  const auto set = ParseModel<PinWinHome>(
      R"({"UserId":"u5","winnerpos":{"PinIndexes":[{"PinName":1,"_PinIndex":57},3],"IsMove":true}})");
  ASSERT_TRUE(set && set->winnerpos);
  ASSERT_EQ(set->winnerpos->PinIndexes.size(), 1u);  // the non-object entry is skipped
  EXPECT_EQ(set->winnerpos->PinIndexes[0]._PinIndex, 57);
  EXPECT_TRUE(set->winnerpos->IsMove);
}

// The chat model is encoded twice: first as an object, then that text as a JSON string. Parsing
// the wire text once therefore gives a string, and its content is the object, with the quotes of
// the message still escaped.
TEST(RoomModels, TextChatIsSentAsAJsonStringHoldingTheModel) {
  const std::string wire = TextChatRequest("u1", "Asha", "hi \"there\"");
  const ordered_json outer = ordered_json::parse(wire);
  ASSERT_TRUE(outer.is_string());
  const std::string inner = outer.get<std::string>();
  EXPECT_EQ(inner, R"({"UserId":"u1","UserName":"Asha","Message":"hi \"there\""})");

  // The reader takes either form, the wrapped string or the bare object, and must give the same
  // model for both.
  const auto fromString = ParseTextChat(wire);
  const auto fromObject = ParseTextChat(inner);
  ASSERT_TRUE(fromString && fromObject);
  EXPECT_EQ(fromString->Message, "hi \"there\"");
  EXPECT_EQ(ToJsonText(*fromString), ToJsonText(*fromObject));

  EXPECT_FALSE(ParseTextChat(R"("not json")"));
  // Dumping the wire text as a string value adds a second layer of quoting. Just one layer is
  // unwrapped, so what comes out is still a string and is refused.
  EXPECT_FALSE(ParseTextChat(ordered_json(wire).dump()));  // wrapped twice
  EXPECT_FALSE(ParseTextChat("[1]"));
}

// 0xFF never occurs in UTF-8, and 0xC3 is a lead byte whose continuation is missing. With its
// default error handler nlohmann's dump throws on such bytes, so the writer has to handle them.
// What replaces them is left open here; the intact UserId shows that the record stays readable.
TEST(RoomModels, TextThatIsNotValidUtf8IsWrittenWithoutThrowing) {
  const std::string wire = TextChatRequest("u1", "A\xFF", "\xC3");
  const auto chat = ParseTextChat(wire);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->UserId, "u1");
}

TEST(RoomModels, ParseGivesNoneForTextThatIsNotTheExpectedShape) {
  // Includes valid JSON of the wrong shape as well as broken text. An array around a good record
  // is refused, and so is a string holding "{}": unlike ParseTextChat, ParseModel does not unwrap
  // strings.
  for (const std::string text : {"", "not json", "{", "[]", "[{\"Pos\":1}]", "42", "\"{}\"", "null",
                                 "{\"Pos\":1} trailing"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseModel<TurnModel>(text));
  }
  EXPECT_FALSE(ParseModelList<WinnerModel>("{}"));
  EXPECT_FALSE(ParseModelList<WinnerModel>("7"));
  EXPECT_FALSE(ParseModelList<WinnerModel>("[{"));
  // Entries that are not objects are skipped and the others keep their order, so five entries
  // yield two models with ranks 2 and 1. An index in the result is therefore not an index in the
  // text.
  const auto list = ParseModelList<WinnerModel>(R"([1, {"Rank":2}, "x", null, {"Rank":1}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Rank, 2);
  EXPECT_EQ((*list)[1].Rank, 1);
  // An empty array is a valid list with no entries, which callers can tell apart from a failed
  // parse.
  EXPECT_TRUE(ParseModelList<TurnSkipModel>("[]")->empty());
}

TEST(RoomModels, WrongTypedFieldsKeepTheirDefaults) {
  std::vector<std::string> logged;
  eng::log::SetCapture(&logged);
  // Every field of the model gets an unsuitable value: 1.5 is not rounded, 99999999999 does not
  // fit, true does not count as 1, and 1 does not count as true.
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
  // True is also what a converted 1 would give, so this line cannot tell the two apart. The log
  // check for IsOpponentPinBite below is what proves the value was dropped.
  EXPECT_TRUE(turn->IsOpponentPinBite);
  eng::log::SetCapture(nullptr);
  // One line for the whole record, naming every field that was dropped.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("TurnModel"), std::string::npos);
  EXPECT_NE(logged[0].find("Remainingtime"), std::string::npos);
  EXPECT_NE(logged[0].find("IsOpponentPinBite"), std::string::npos);

  const auto done =
      ParseModel<UpdatedPlayerPosition>(R"({"PinIndexes":{"PinName":1},"IsBackGround":"yes"})");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->PinIndexes.empty());
  EXPECT_FALSE(done->IsBackGround);
}

TEST(RoomModels, LenientFormsThatAreStillExactAreTaken) {
  // Conversions are accepted when nothing is lost: 12345 becomes "12345", "3" becomes 3 and 6.0
  // becomes 6. The boolean text is lower case here, so both spellings are understood.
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

// Both records that carry an ActionTime run through the same table, so their rules cannot drift
// apart. The twenty-digit row exceeds the 64-bit maximum and gives nullopt instead of a clamped or
// wrapped number.
TEST(RoomModels, ActionTimeIsAStrictDecimal64BitInteger) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  };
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
    Online_PinBite bite;
    bite.ActionTime = c.text;
    EXPECT_EQ(ActionTimeMillis(bite), c.expected);
  }
  EXPECT_EQ(AmountGold(WinnerModel{"u", "n", 1, "-250", false, false, 0}), -250);
}

// The chosen emoji travels in EmojIndex. Even when an incoming record has an object under Emoji,
// its content is not kept, and writing the model again gives null.
TEST(RoomModels, EmojiIsAlwaysNullOnTheWire) {
  EXPECT_EQ(EmojiRequest("u1", "Laugh"), R"({"UserId":"u1","Emoji":null,"EmojIndex":"Laugh"})");
  const auto emoji =
      ParseModel<EmojiSendModel>(R"({"UserId":"u1","Emoji":{"x":1},"EmojIndex":"Cry"})");
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->EmojIndex, "Cry");
  EXPECT_EQ(ToJson(*emoji)["Emoji"], nullptr);
}

// SetCurrent is given the address of a member, so TearDown has to clear it before the fixture
// object is destroyed. GoogleTest builds a new fixture for each test, so recordings do not carry
// over.
class RoomEventSenderTest : public ::testing::Test {
 protected:
  void SetUp() override { RoomEventSender::SetCurrent(&recorder_); }
  void TearDown() override { RoomEventSender::SetCurrent(nullptr); }
  RecordingRoomEventSender recorder_;
};

TEST_F(RoomEventSenderTest, DispatcherSendsAreReliableToAllUncachedAndEncrypted) {
  EXPECT_TRUE(SendFromDispatcher(Constants::SEND_GAME_INIT, InitRequest("u1")));
  ASSERT_EQ(recorder_.Sent().size(), 1u);
  const auto& e = recorder_.Sent()[0];
  EXPECT_EQ(e.code, Constants::SEND_GAME_INIT);
  EXPECT_EQ(e.content, R"({"UserId":"u1"})");
  EXPECT_TRUE(e.options.reliable);
  EXPECT_TRUE(e.options.toAllIncludingSender);
  EXPECT_FALSE(e.options.cached);
  EXPECT_TRUE(e.options.encrypted);

  // A refused send returns false but is still recorded, which is why the count rises to 2. The
  // result tells whether the sender accepted the event, not whether it was reached.
  recorder_.SetAccept(false);
  EXPECT_FALSE(SendFromDispatcher(Constants::SEND_DICE_NUMBER, DiceRequest("u1")));
  EXPECT_EQ(recorder_.Sent().size(), 2u);
  recorder_.Clear();
  EXPECT_TRUE(recorder_.Sent().empty());
}

// The last argument says that the internet is lost. In that case the call returns false before
// reaching the sender, so nothing is recorded, unlike a send the sender itself refuses. Apart from
// encryption, the options match those of the dispatcher.
TEST_F(RoomEventSenderTest, PlaySceneSendsAreUnencryptedAndSuppressedWhileInternetIsLost) {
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
  EXPECT_FALSE(e.options.encrypted);
}

TEST_F(RoomEventSenderTest, WithoutACurrentSenderEventsAreDropped) {
  RoomEventSender::SetCurrent(nullptr);
  EXPECT_FALSE(SendFromDispatcher(Constants::LEAVE_ROOM, PinWinHomeRequest("u")));
  // Passing false for lost internet leaves the missing sender as the sole reason for the drop.
  EXPECT_FALSE(SendFromPlayScene(Constants::LEAVE_ROOM, PinWinHomeRequest("u"), false));
  EXPECT_TRUE(recorder_.Sent().empty());

  {
    // The block ends the recorder's life while it is still installed, so the check after it sees
    // what the destructor did.
    RecordingRoomEventSender shortLived;
    RoomEventSender::SetCurrent(&shortLived);
    EXPECT_EQ(RoomEventSender::Current(), &shortLived);
  }
  EXPECT_EQ(RoomEventSender::Current(), nullptr);  // uninstalled by its destructor
}

}  // namespace
