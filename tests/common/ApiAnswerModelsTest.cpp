// The HTTP API's registration and stake answers as the client reads them: every field by its
// key, numbers taken as text where the model holds text, wrong kinds keeping their defaults,
// and no model at all for an answer that is not a JSON object.
#include <string>
#include <vector>

#include "tests/common/CommonFixture.h"
#include "common/ApiAnswerModels.h"

namespace {

using ModelJson::GetUserTotalGold;
using ModelSocialProfile::ModelSuccesFailure;

class ApiAnswerModelsTest : public CommonFixture {};

// Gold arrives as the JSON number 800 and TotalGold as the string "800", and both must read back
// as the text "800".
TEST_F(ApiAnswerModelsTest, TheStakeAnswerReadsEveryFieldAndTakesNumbersAsText) {
  auto g = GetUserTotalGold::FromJsonText(
      R"({"success":"true","message":"ok","data":{"UserId":"u-1","Gold":800,"TotalGold":"800","Level":"2",)"
      R"("TotalEarning":"50","League":"Bronze","GamesWon":"3","GamePlayed":"12","Player4Win":"1",)"
      R"("Player2Win":"2","WinRate":"25","PlayerId":"12345678"}})");
  ASSERT_TRUE(g && g->data);
  EXPECT_EQ(g->success, "true");
  EXPECT_EQ(g->message, "ok");
  const auto& d = *g->data;
  // Both lists name the fields in the same order, so a new field has to go into the same place in
  // each.
  EXPECT_EQ(std::vector<std::string>({d.UserId, d.Gold, d.TotalGold, d.Level, d.TotalEarning, d.League, d.GamesWon,
                                      d.GamePlayed, d.Player4Win, d.Player2Win, d.WinRate, d.PlayerId}),
            std::vector<std::string>({"u-1", "800", "800", "2", "50", "Bronze", "3", "12", "1", "2", "25", "12345678"}));

  // A refusal sends an empty string where the data object would be. The model still exists and
  // keeps its message, but its data pointer stays empty.
  auto refused = GetUserTotalGold::FromJsonText(R"({"success":"false","message":"Not enough gold","data":""})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "Not enough gold");
  EXPECT_FALSE(refused->data);
  // Only numbers are turned into text: the boolean true and the array [1] leave their fields
  // empty, and neither stops UserId beside them from being read.
  auto wrong = GetUserTotalGold::FromJsonText(R"({"success":true,"data":{"TotalGold":[1],"UserId":"u-2"}})");
  ASSERT_TRUE(wrong && wrong->data);
  EXPECT_EQ(wrong->success, "");
  EXPECT_EQ(wrong->data->TotalGold, "");
  EXPECT_EQ(wrong->data->UserId, "u-2");
}

TEST_F(ApiAnswerModelsTest, TheRegistrationAnswerReadsItsProfilesAndSkipsEntriesThatAreNotObjects) {
  // The 7 and the "x" are dropped without leaving gaps, so guest-2, the fourth entry sent, becomes
  // data[1].
  auto m = ModelSuccesFailure::FromJsonText(
      R"({"success":"true","message":"RegistrationOrUpdate","data":[{"userId":"guest-1","currentGold":1000,)"
      R"("userName":"Asha"},7,"x",{"userId":"guest-2"}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->success, "true");
  EXPECT_EQ(m->message, "RegistrationOrUpdate");
  // The size is asserted because the lines below index into the list.
  ASSERT_EQ(m->data.size(), 2u);
  EXPECT_EQ(m->data[0].userId, "guest-1");
  EXPECT_EQ(m->data[0].currentGold, 1000);
  EXPECT_EQ(m->data[0].userName, "Asha");
  EXPECT_EQ(m->data[1].userId, "guest-2");
  EXPECT_EQ(m->data[1].userName, "Guest");  // the profile's default

  // With no data key at all, the list is empty and the answer is still a model.
  auto refused = ModelSuccesFailure::FromJsonText(R"({"success":"false","message":"Sign in first"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->success, "false");
  EXPECT_TRUE(refused->data.empty());
}

TEST_F(ApiAnswerModelsTest, AnAnswerThatIsNotAJsonObjectIsNoModel) {
  // "[]", "\"true\"" and "null" are valid JSON of the wrong kind, while the last text is an object
  // cut off after its colon.
  for (const std::string text : {"", "not json", "[]", "\"true\"", "null", "{\"success\":"}) {
    EXPECT_FALSE(GetUserTotalGold::FromJsonText(text)) << text;
    EXPECT_FALSE(ModelSuccesFailure::FromJsonText(text)) << text;
  }
}

}  // namespace
