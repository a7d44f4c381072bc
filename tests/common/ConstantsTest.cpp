/*
 * Pins the exact texts and numbers that Constants holds, then checks the two calls that change its
 * shared state, SetBaseUrl and ResetSharedState. The fixed values are checked from tables that
 * pair a live constant with a literal, so a changed constant can't also change what it is compared
 * with. The addresses are checked through pointers instead, because SetBaseUrl rebuilds them while
 * the test runs. Each test runs on CommonFixture, whose SetUp calls ResetSharedState first, so
 * choices that one test writes don't reach the next.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/CommonFixture.h"
#include "common/Constants.h"

namespace {

// One row of a text table. A failed comparison prints both texts, so the row carries no separate
// label.
struct NamedText {
  // A reference, not a copy, so it must bind to a std::string that outlives the table. A constant
  // declared as a character array would bind to a temporary string, and the vector's rows would
  // refer to it after it was gone.
  const std::string& value;
  const char* expected;
};

// One row of the event code table. The name is printed on failure, since a bare number doesn't
// tell which constant is wrong.
struct NamedCode {
  uint8_t value;
  // Held as int while the code itself is one byte. The comparison widens the byte, so no expected
  // value is cut to fit.
  int expected;
  const char* name;
};

// Adds nothing to CommonFixture; it only gives these tests their own suite name.
class ConstantsTest : public CommonFixture {};

TEST_F(ConstantsTest, FixedVocabularyHasItsStoredTexts) {
  // "Login" appears twice, for Scene_LoginScene and for GuestLogin. The two constants share a text
  // but are separate, so changing one must not change the other.
  const std::vector<NamedText> cases = {
      {Constants::Scene_SplashScene, "Splash"},
      {Constants::Scene_LoginScene, "Login"},
      {Constants::Scene_MenuScene, "Menu"},
      {Constants::Scene_PrivateCreateRoomScene, "PrivateTableCreated"},
      {Constants::Scene_GamePlayScene, "GamePlay"},
      {Constants::Scene_TeamUpCreateRoomScene, "PrivateTableCreated_TeamUp"},
      {Constants::GameMode_Classic, "Classic"},
      {Constants::GameMode_Master, "Master"},
      {Constants::GameMode_Quick, "Quick"},
      {Constants::FbLogin, "Facebook"},
      {Constants::GuestLogin, "Login"},
      {Constants::GAMETYPE_1_ON_1, "one_on_one"},
      {Constants::GAMETYPE_1_GOTY, "one_goty"},
      {Constants::GAMETYPE_TEAM_UP, "team_up"},
      {Constants::GAMETYPE_4_PLAYER, "four_player"},
      {Constants::GAMETYPE_PRIVATE_TABLE, "private_table"},
      {Constants::GAMETYPE_PLAY_WITH_COMPUTER, "play_with_computer"},
      {Constants::GamePlay_Local, "GamePlay_Local"},
      {Constants::GamePlay_MultiPlayer, "GamePlay_MultiPlayer"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // row.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
  // ResetRestoresTheStartOfAppChoices expects UserBetAmount to return to this same 200.
  EXPECT_EQ(Constants::MinimumBetAmount, 200);
  EXPECT_EQ(Constants::IncrementBetAmount, 100);
}

// Stored preference keys and published properties depend on these exact texts, misspellings
// and shared texts included.
TEST_F(ConstantsTest, KeyNamesKeepTheirOddSpellings) {
  // Two pairs share a text: DICE_NUMBER with PLAYER_INDEX, and KEY_SENDERID with KEY_USERID.
  // Storing both names of a pair in one table would leave a single entry, with the later value
  // replacing the earlier one.
  const std::vector<NamedText> cases = {
      {Constants::GAMES_WON, "GAME_SWON"},
      {Constants::DICE_NUMBER, "Dice_Number"},
      {Constants::PLAYER_INDEX, "Dice_Number"},
      {Constants::COUNRTY_ID, "COUNRTY_ID"},
      {Constants::KEY_SENDERID, "senderid"},
      {Constants::KEY_USERID, "senderid"},
      {Constants::KEY_USER_NAME, "username"},
      {Constants::KEY_DIVICE_TOKEN, "divice_token"},
      {Constants::PREVIOUS_PIN_INDEX, "PerviousPinIndex"},
      {Constants::USER_ID, "UserId"},
      {Constants::USER_WINNING_AMOUNT, "UserWinningAmount"},
      {Constants::USER_PROFILE, "user_profile"},
      {Constants::PLAYER_GAME_DATA, "player_game_data"},
      {Constants::KEY_PLAYER_TURN, "Turn"},
      {Constants::POSITION, "Position"},
      {Constants::LANGUAGE_INDEX, "languageindex"},
      {Constants::IS_REFERED, "IS_REFERED"},
      {Constants::REFFERCODE, "REFFERCODE"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST_F(ConstantsTest, OlderEventNamesCoverOneToTwentyTwo) {
  // The codes run from 1 to 22 with no gap and no repeat. Inserting a name in the middle and
  // renumbering the rest would fail every row after it.
  const std::vector<NamedCode> cases = {
      {Constants::SendDiceNo_Event, 1, "SendDiceNo_Event"},
      {Constants::AssignPlayerPinMove_Event, 2, "AssignPlayerPinMove_Event"},
      {Constants::PinMoveDone, 3, "PinMoveDone"},
      {Constants::AssignNextTurn_Event, 4, "AssignNextTurn_Event"},
      {Constants::StartGamePrivateTable_Event, 5, "StartGamePrivateTable_Event"},
      {Constants::SendMessage_Event, 6, "SendMessage_Event"},
      {Constants::SendChatTextMessage_Event, 7, "SendChatTextMessage_Event"},
      {Constants::SendEmojiMessage_Event, 8, "SendEmojiMessage_Event"},
      {Constants::SendWinUserData_Event, 9, "SendWinUserData_Event"},
      {Constants::StartGameTeamUp_Event, 10, "StartGameTeamUp_Event"},
      {Constants::BackGameTeamUp_Event, 11, "BackGameTeamUp_Event"},
      {Constants::LeaveGameTeamUp_Event, 12, "LeaveGameTeamUp_Event"},
      {Constants::SendDataToConnectedPlayer, 13, "SendDataToConnectedPlayer"},
      {Constants::SendPlayerGameData, 14, "SendPlayerGameData"},
      {Constants::SendPlayerLeftRoom, 15, "SendPlayerLeftRoom"},
      {Constants::SendBuddyRequest, 16, "SendBuddyRequest"},
      {Constants::SendBuddyRequestResponseDenied, 17, "SendBuddyRequestResponseDenied"},
      {Constants::SendBuddyRequestResponseAccepted, 18, "SendBuddyRequestResponseAccepted"},
      {Constants::SendGameFinishedEvent, 19, "SendGameFinishedEvent"},
      {Constants::Lobby_Event, 20, "Lobby_Event"},
      {Constants::SendDisconnectEvent, 21, "SendDisconnectEvent"},
      {Constants::SendConnectEvent, 22, "SendConnectEvent"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST_F(ConstantsTest, WebRpcOperationNames) {
  // The text can't be worked out from the constant's name: GET_COUNTRY_LIST keeps its "get", while
  // GET_COUNTRY_UPDATE is "countryupdate". The two team-up names are the only ones with hyphens.
  // Spellings such as "presense" and "challange" are part of the expected text.
  const std::vector<NamedText> cases = {
      {Constants::CREATE_USER_PROFILE, "createuserprofile"},
      {Constants::GET_USER_DATA, "getuserdata"},
      {Constants::GET_COUNTRY_LIST, "getcountrylist"},
      {Constants::GET_COUNTRY_UPDATE, "countryupdate"},
      {Constants::GET_AVATAR_IMAGES, "getavatarimage"},
      {Constants::UPDATE_USER_DATA, "updateuserdata"},
      {Constants::VIDEO_BONUS_GOLD, "videobonusgold"},
      {Constants::GET_FACEBOOK_FRIEND_LIST, "facebookfriendlist"},
      {Constants::BUDDY_LIST, "buddylist"},
      {Constants::BUDDY_PLAYER_DETAILS, "buddyplayerdetails"},
      {Constants::ADD_BUDDY, "addbuddy"},
      {Constants::REMOVE_BUDDY, "removebuddy"},
      {Constants::GET_CHALLANGE_FRIEND, "challangefriend"},
      {Constants::BET_LIST, "betlist"},
      {Constants::REDEEM_REFFER_CODE, "redeemreffercode"},
      {Constants::GET_LEAGUE_PLAYERS, "leagueplayers"},
      {Constants::GET_REDEEM_VIDEO_BONUS, "redeemvideobonus"},
      {Constants::TEAM_UP_ROOM, "team-up-room"},
      {Constants::TEAM_UP_PRESENCE, "team-up-presense"},
      {Constants::GOLD_WITHDRAWAL_REQUEST, "goldwithdrawalrequest"},
      {Constants::GET_ROOM_NAME, "getroomname"},
      {Constants::LOGOUT, "logout"},
      {Constants::CHANGE_PASSWORD, "changepassword"},
      {Constants::GET_AGENT_NUMBER, "getagentnumber"},
      {Constants::GET_FACEBOOK_FRIEND_INSERT, "facebookfriendinsert"},
      {Constants::PLAYER_ID_REFFER_CODE, "playeridreffercode"},
      {Constants::GAME_RULES, "gamerules"},
      {Constants::GET_GAMES, "games"},
      {Constants::GET_ABOUT_US, "aboutus"},
      {Constants::ALL_PLAYER_LIST, "allplayerlist"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
}

// Every address is the base followed by its path with nothing added between them, both as
// built at start and after the base address setting changes.
TEST_F(ConstantsTest, HttpAddressesAreBasePlusPath) {
  // Pointers are kept so that each pass of the loop below reads the address as it stands then.
  // Copies taken here would still hold the old base after SetBaseUrl.
  const std::vector<std::pair<const std::string*, const char*>> paths = {
      {&Constants::MANAGE_USER_USER, "manage-user"},
      {&Constants::GAME_BET_DETECT, "game-bet-deduct"},
      {&Constants::SEND_REQUEST_FOR_MAINTENANCE, "maintenance"},
      {&Constants::SEND_REQUEST_FOR_ACTIVE_MAINTENANCE, "Activemaintenance"},
      {&Constants::SEND_REQUEST_FOR_CHECK_VERSION, "appversion"},
      {&Constants::COUNTRY_URL, "countries"},
      {&Constants::ABOUT_US_URL, "aboutus"},
      {&Constants::GAME_RULES_URL, "game-rules"},
      {&Constants::USER_DETAILS_URL, "user-detail"},
      {&Constants::AVATAR_IMAGES_URL, "avatar-imgs"},
      {&Constants::UPDATE_USER_DETAILS_URL, "update-user-detail"},
      {&Constants::UPDATE_COUNTRY, "update-country"},
      {&Constants::REEDEM_VIDEO_BONUS, "redeem-video-bonus"},
      {&Constants::GAME_WINNER, "game-winner"},
      {&Constants::SEND_REQUEST_FOR_FBFREINDLIST, "facebook-friend-list"},
      {&Constants::SEND_REQUEST_FOR_ChallengeFreind, "challange-friend"},
      {&Constants::LEAGUE_PLAYERS_LIST, "league-players"},
      {&Constants::Send_BuddyRequest_Checker_Data, "get-buddy-detail"},
      {&Constants::Send_BuddyRequest_Accepted_Data, "add-buddy"},
      {&Constants::SEND_REQUEST_FOR_BUDDYLIST, "buddy-list"},
      {&Constants::SEND_REQUEST_FOR_REMOVEBUDDY, "remove-buddy"},
      {&Constants::CLAIM_REQUEST, "redeem-refer-code"},
  };
  // Both list entries must be std::string for the list's type to be deduced, hence the explicit
  // construction of the second. Each base has to bring its own trailing slash: with one ending in
  // "/x/api/", COUNTRY_URL must end in "/x/api/countries", while a base without the slash would
  // run into the path.
  for (const std::string& base :
       {Constants::DefaultBaseUrl, std::string("https://api.test/x/api/")}) {
    Constants::SetBaseUrl(base);
    EXPECT_EQ(Constants::BASE_URL, base);
    for (const auto& [address, path] : paths) EXPECT_EQ(*address, base + path);
  }
  // The base is static state that outlives this test, and the fixture's TearDown doesn't touch
  // Constants. The checks above don't stop the test on a mismatch, so this line is reached even
  // after one.
  Constants::SetBaseUrl(Constants::DefaultBaseUrl);
}

TEST_F(ConstantsTest, ResetRestoresTheStartOfAppChoices) {
  // Every field gets a value different from the one expected after the reset. A field that the
  // reset skipped would keep this value and fail below, which a check on freshly reset state could
  // not show.
  Constants::GameMode = "Quick";
  Constants::GameType = "one_on_one";
  Constants::GamePlay = "GamePlay_MultiPlayer";
  Constants::User_Type = "Login";
  Constants::UserBetAmount = 5000;
  Constants::UserWinningAmount = 10000;
  Constants::Offline = true;
  Constants::IsTeamUpEnabled = true;

  Constants::ResetSharedState();

  // Compared with literals rather than with constants such as GameMode_Classic, so the start
  // choice and the vocabulary are pinned independently.
  EXPECT_EQ(Constants::GameMode, "Classic");
  EXPECT_EQ(Constants::GameType, "four_player");
  EXPECT_EQ(Constants::GamePlay, "GamePlay_Local");
  EXPECT_EQ(Constants::User_Type, "");
  EXPECT_EQ(Constants::UserBetAmount, 200);
  EXPECT_EQ(Constants::UserWinningAmount, 0);
  EXPECT_FALSE(Constants::Offline);
  EXPECT_FALSE(Constants::IsTeamUpEnabled);
}

}  // namespace
