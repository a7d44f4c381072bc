// The one mapping of the match's models: what a reading takes, what it reports, and the
// description the documents are checked against. The written texts of every model are pinned in
// tests/common/RoomModelsTest.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/MatchEvents.h"
#include "protocol/MatchModels.h"
#include "protocol/WireModel.h"

namespace {

using nlohmann::ordered_json;
using protocol::match::PinSelectedTable;
using protocol::wire::Read;
using protocol::wire::Reading;
using protocol::wire::ReadReport;

// What the server takes from a client's move table: the table's text form or an integral number
// for a number, "True"/"False" or a bool for a flag, a string for a text, and nothing else.
TEST(WireModel, ExactReadingOfATableTakesTextAndIntegralNumbersOnly) {
  struct Case {
    const char* value;
    bool pinTaken;  // as PinName
    int pin;
    bool flagTaken;  // as IsRepeatMyTurn
    bool userTaken;  // as UserId
  };
  const Case cases[] = {
      {R"("3")", true, 3, false, true},    {R"(3)", true, 3, false, false},
      {R"("-1")", true, -1, false, true},  {R"(3.0)", false, 0, false, false},
      {R"("+3")", false, 0, false, true},  {R"(" 3")", false, 0, false, true},
      {R"("3x")", false, 0, false, true},  {R"(3000000000)", false, 0, false, false},
      {R"("True")", false, 0, true, true}, {R"("false")", false, 0, true, true},
      {R"(true)", false, 0, true, false},  {R"("yes")", false, 0, false, true},
      {R"(null)", false, 0, false, false}, {R"([3])", false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string v = c.value;
    ReadReport report;
    const PinSelectedTable t =
        Read<PinSelectedTable>(ordered_json::parse(R"({"UserId":)" + v + R"(,"PinName":)" + v +
                                                   R"(,"IsRepeatMyTurn":)" + v + "}"),
                               Reading::Exact, &report);
    EXPECT_EQ(report.Took("PinName"), c.pinTaken);
    EXPECT_EQ(t.PinName, c.pin);
    EXPECT_EQ(report.Took("IsRepeatMyTurn"), c.flagTaken);
    EXPECT_EQ(report.Took("UserId"), c.userTaken);
    // Null is a value of the wrong kind to the server, not an absent key.
    EXPECT_EQ(report.Wrong("UserId"), !c.userTaken);
    EXPECT_TRUE(report.Missing("PosFrom"));
  }
}

TEST(WireModel, ExactReadingOfAnObjectTakesOnlyTheWrittenTypes) {
  ReadReport report;
  const auto chat = Read<ModelSocialProfile::TextChatSendModel>(
      ordered_json::parse(R"({"UserId":7,"UserName":"Asha","Message":null})"), Reading::Exact,
      &report);
  EXPECT_TRUE(report.Wrong("UserId"));
  EXPECT_TRUE(report.Wrong("Message"));
  EXPECT_TRUE(report.Took("UserName"));
  EXPECT_EQ(chat.UserName, "Asha");
  EXPECT_EQ(chat.UserId, "");

  // What the model writes as null reads back as null; anything in the picture's place is ignored.
  ReadReport leave;
  const auto home = Read<ModelSocialProfile::PinWinHome>(
      ordered_json::parse(R"({"UserId":"u","winnerpos":null})"), Reading::Exact, &leave);
  EXPECT_TRUE(leave.wrong.empty() && leave.missing.empty());
  EXPECT_FALSE(home.winnerpos);
  ReadReport emoji;
  Read<ModelSocialProfile::EmojiSendModel>(
      ordered_json::parse(R"({"UserId":"u","Emoji":{"x":1},"EmojIndex":"Cry"})"), Reading::Exact,
      &emoji);
  EXPECT_TRUE(emoji.wrong.empty());
}

TEST(WireModel, AReportNamesNestedKeysByTheirPlace) {
  ReadReport report;
  const auto pins = Read<ModelSocialProfile::UpdatedPlayerPosition>(
      nlohmann::json::parse(
          R"({"UserId":"u","PinIndexes":[{"PinName":0,"_PinIndex":5},7,{"PinName":"x"}]})"),
      Reading::Lenient, &report);
  ASSERT_EQ(pins.PinIndexes.size(), 2u);  // the entry that is not an object is skipped
  EXPECT_EQ(pins.PinIndexes[0]._PinIndex, 5);
  EXPECT_EQ(report.WrongList(), "PinIndexes[2].PinName");
  EXPECT_TRUE(report.Missing("PinIndexes[2]._PinIndex"));

  ReadReport win;
  Read<ModelSocialProfile::PinWinHome>(nlohmann::json::parse(R"({"winnerpos":{"IsMove":3}})"),
                                       Reading::Lenient, &win);
  EXPECT_EQ(win.WrongList(), "winnerpos.IsMove");
}

// nlohmann's own entry point reads by the same lenient rules, so no peer text makes it throw.
TEST(WireModel, GetThroughNlohmannNeverThrowsOnPeerValues) {
  for (const char* text : {R"({"UserId":[1],"Pos":{"a":1},"IsOpponentPinBite":"x"})", "[1,2]",
                           "null", "7", R"({"Pos":1e400})"}) {
    SCOPED_TRACE(text);
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ModelSocialProfile::TurnModel turn;
    EXPECT_NO_THROW(turn = j.get<ModelSocialProfile::TurnModel>());
    EXPECT_EQ(turn.Pos, 0);
    EXPECT_TRUE(turn.IsOpponentPinBite);
  }
}

TEST(WireModel, TheDescriptionIsWhatADefaultModelWrites) {
  using protocol::wire::Describe;
  using protocol::wire::JsonType;
  const auto& done = Describe<ModelSocialProfile::PinWinHome>();
  ASSERT_EQ(done.fields.size(), 2u);
  EXPECT_EQ(done.fields[1].name, "winnerpos");
  EXPECT_EQ(done.fields[1].type, JsonType::Object)
      << "an unset nested model writes null, and is described as what it holds";
  ASSERT_NE(done.fields[1].nested, nullptr);
  EXPECT_EQ(done.fields[1].nested->name, "PinMoveDoneModel");
  EXPECT_EQ(done.fields[1].nested->fields[0].type, JsonType::List);
  EXPECT_EQ(done.fields[1].nested->fields[0].nested->name, "PinIndex");

  const auto& table = Describe<PinSelectedTable>();
  EXPECT_TRUE(table.table);
  for (const auto& f : table.fields) EXPECT_EQ(f.type, JsonType::String) << f.name;

  const auto& seat = Describe<ModelSocialProfile::Playerdata>();
  std::vector<std::string> keys;
  for (const auto& f : seat.fields) keys.push_back(f.name);
  EXPECT_EQ(keys, (std::vector<std::string>{"UserId", "UserName", "CountryFlag", "ProfilePic",
                                            "ColorIndex", "BetAmount", "position", "countryName"}));
  EXPECT_EQ(seat.fields[5].type, JsonType::Integer);
}

// Each model of the registry, given each odd value in each of its fields, by both readings:
// reading never throws, and what it gives still writes every key of the model.
template <class T>
void ReadsAnyValueInAnyField() {
  const protocol::wire::ModelInfo& info = protocol::wire::Describe<T>();
  const char* odd[] = {"null",
                       "0",
                       "-1",
                       "1.5",
                       "1e300",
                       "-9223372036854775809",
                       "18446744073709551615",
                       R"("x")",
                       R"("")",
                       "true",
                       "[]",
                       "{}",
                       R"([1,{},null,{"PinName":"q"}])",
                       R"({"a":[{}]})"};
  for (const protocol::wire::FieldInfo& f : info.fields)
    for (const char* value : odd)
      for (const Reading reading : {Reading::Lenient, Reading::Exact}) {
        SCOPED_TRACE(info.name + "." + f.name + " = " + value);
        ordered_json j = ordered_json::object();
        j[f.name] = ordered_json::parse(value);
        ReadReport report;
        EXPECT_NO_THROW({
          const T model = Read<T>(j, reading, &report);
          EXPECT_EQ(protocol::wire::ToJson(model).size(), info.fields.size());
        });
      }
}

TEST(WireModel, NoValueInAnyFieldOfAnyPayloadMakesReadingThrow) {
#define LUDO_READS_ANY_VALUE_(name, code, direction, kind, model) ReadsAnyValueInAnyField<model>();
  LUDO_MATCH_EVENTS(LUDO_READS_ANY_VALUE_)
#undef LUDO_READS_ANY_VALUE_
}

// A private table's stake may pass 32 bits; the seat record carries it whole.
TEST(WireModel, APlayersStakeTravelsAs64Bits) {
  ModelSocialProfile::Playerdata seat;
  seat.BetAmount = int64_t{1} << 40;
  const std::string text = protocol::wire::Text(seat);
  EXPECT_NE(text.find(R"("BetAmount":1099511627776)"), std::string::npos);
  EXPECT_EQ(Read<ModelSocialProfile::Playerdata>(nlohmann::json::parse(text)).BetAmount,
            int64_t{1} << 40);
}

}  // namespace
