#pragma once

#include <cstdint>
#include <string>

#include "protocol/MatchEvents.h"

// The fixed vocabulary every scene shares (scene names, variants, game types, key names, room
// event codes, web RPC operations, HTTP API addresses) and the match choices that the menu fills
// and the play scene reads. The mutable fields live for the whole run and survive scene loads;
// nothing here is persisted.
namespace Constants {

// --- Scenes -------------------------------------------------------------------------------
inline const std::string Scene_SplashScene = "Splash";
inline const std::string Scene_LoginScene = "Login";
inline const std::string Scene_MenuScene = "Menu";
// Defined for completeness; no scene of that name is ever loaded.
inline const std::string Scene_PrivateCreateRoomScene = "PrivateTableCreated";
inline const std::string Scene_GamePlayScene = "GamePlay";
inline const std::string Scene_TeamUpCreateRoomScene = "PrivateTableCreated_TeamUp";

// --- Rule variants ------------------------------------------------------------------------
inline const std::string GameMode_Classic = "Classic";
inline const std::string GameMode_Master = "Master";
inline const std::string GameMode_Quick = "Quick";

// --- Login types (FbLogin is never assigned) ----------------------------------------------
inline const std::string FbLogin = "Facebook";
inline const std::string GuestLogin = "Login";

// --- Stakes in gold -----------------------------------------------------------------------
inline constexpr int MinimumBetAmount = 200;
inline constexpr int IncrementBetAmount = 100;

// --- Online game types --------------------------------------------------------------------
inline const std::string GAMETYPE_1_ON_1 = "one_on_one";
inline const std::string GAMETYPE_1_GOTY = "one_goty";
inline const std::string GAMETYPE_TEAM_UP = "team_up";
inline const std::string GAMETYPE_4_PLAYER = "four_player";
inline const std::string GAMETYPE_PRIVATE_TABLE = "private_table";
inline const std::string GAMETYPE_PLAY_WITH_COMPUTER = "play_with_computer";

// --- Play modes ---------------------------------------------------------------------------
inline const std::string GamePlay_Local = "GamePlay_Local";
inline const std::string GamePlay_MultiPlayer = "GamePlay_MultiPlayer";

// --- Event key names (room events spell their keys out and do not use these) --------------
inline const std::string KEY_USER_NAME = "username";
inline const std::string KEY_SENDERID = "senderid";
inline const std::string KEY_USERID = "senderid";  // same text as KEY_SENDERID
inline const std::string KEY_VALIDTOROLL = "validtoroll";
inline const std::string KEY_PIN_MOVE = "pinmove";
inline const std::string KEY_PIN_MOVE_DONE = "pinmovedone";
inline const std::string KEY_ASSIGN_PLAYER_MOVE = "assignplayermove";
inline const std::string KEY_DICENUMBER = "dicenumber";
inline const std::string KEY_DICE_ROLL = "diceroll";
inline const std::string KEY_SELECTEDPININDEX = "selectedpinindex";
inline const std::string KEY_MESSAGE = "message";
inline const std::string KEY_JSONDATA = "jsondata";
inline const std::string KEY_OTHERPLAYERID = "otherplayerid";
inline const std::string KEY_PLAYER_GAME_PROPERTIES = "playergameproperties";
inline const std::string KEY_PLAYER_WIN_PROPERTIES = "playerwinproperties";
inline const std::string KEY_MOVABLE_PIN = "movablepin";
inline const std::string KEY_TIME_DURATION = "timeduration";

// --- Profile and preference key names (odd spellings are the stored keys) -----------------
inline const std::string USER_PROFILE = "user_profile";
inline const std::string PLAYER_GAME_DATA = "player_game_data";
inline const std::string USER_ID = "UserId";
inline const std::string FACEBOOK_ID = "FACEBOOK_ID";
inline const std::string COUNRTY_ID = "COUNRTY_ID";
inline const std::string COUNTRY_NAME = "COUNTRY_NAME";
inline const std::string COUNTRY_FLAG = "COUNTRY_FLAG";
inline const std::string USER_NAME = "USER_NAME";
inline const std::string REGISTER_TYPE = "REGISTER_TYPE";
inline const std::string EMAIL_ID = "EMAIL_ID";
inline const std::string PHOTO = "PHOTO";
inline const std::string DEVICE_ID = "DEVICE_ID";
inline const std::string DEVICE_TYPE = "DEVICE_TYPE";
inline const std::string IS_ACTIVE = "IS_ACTIVE";
inline const std::string STATUS = "STATUS";
inline const std::string MESSAGE = "MESSAGE";
inline const std::string CREATE_DATE = "CREATE_DATE";
inline const std::string DEVICE_TOKEN = "DEVICE_TOKEN";
inline const std::string LEVEL = "LEVEL";
inline const std::string SIGNATURE = "SIGNATURE";
inline const std::string TOTAL_EARNINGS = "TOTAL_EARNINGS";
inline const std::string CURRENT_GOLD = "CURRENT_GOLD";
inline const std::string PLAYER_ID = "PLAYER_ID";
inline const std::string LEAGUE = "LEAGUE";
inline const std::string REFFERCODE = "REFFERCODE";
inline const std::string GAMES_WON = "GAME_SWON";
inline const std::string GAME_PLAYED = "GAME_PLAYED";
inline const std::string WIN_RATE = "WIN_RATE";
inline const std::string PLAYER_2WIN = "PLAYER_2WIN";
inline const std::string PLAYER_4WIN = "PLAYER_4WIN";
inline const std::string TEAM_WIN = "TEAM_WIN";
inline const std::string WIN_STREAK = "WIN_STREAK";
inline const std::string TITAN_BADGE = "TITAN_BADGE";
inline const std::string USER_WINNING_AMOUNT = "UserWinningAmount";
inline const std::string IS_REFERED = "IS_REFERED";
inline const std::string KEY_DIVICE_TOKEN = "divice_token";
inline const std::string KEY_PLAYER_TURN = "Turn";
inline const std::string POSITION = "Position";
inline const std::string DICE_NUMBER = "Dice_Number";
inline const std::string PLAYER_INDEX = "Dice_Number";  // same text as DICE_NUMBER
inline const std::string PREVIOUS_PIN_INDEX = "PerviousPinIndex";
inline const std::string PIN_INDEX = "PinIndex";
inline const std::string IS_MOVE = "IsMove";
inline const std::string LANGUAGE_INDEX = "languageindex";

// --- Room event codes used on the wire ----------------------------------------------------
// Spelled once, in protocol/MatchEvents.h; Constants::SET_TURN is protocol::match::SET_TURN.
using enum protocol::match::Code;

// --- Older event names over the same byte values; no message uses them --------------------
inline constexpr uint8_t SendDiceNo_Event = 1;
inline constexpr uint8_t AssignPlayerPinMove_Event = 2;
inline constexpr uint8_t PinMoveDone = 3;
inline constexpr uint8_t AssignNextTurn_Event = 4;
inline constexpr uint8_t StartGamePrivateTable_Event = 5;
inline constexpr uint8_t SendMessage_Event = 6;
inline constexpr uint8_t SendChatTextMessage_Event = 7;
inline constexpr uint8_t SendEmojiMessage_Event = 8;
inline constexpr uint8_t SendWinUserData_Event = 9;
inline constexpr uint8_t StartGameTeamUp_Event = 10;
inline constexpr uint8_t BackGameTeamUp_Event = 11;
inline constexpr uint8_t LeaveGameTeamUp_Event = 12;
inline constexpr uint8_t SendDataToConnectedPlayer = 13;
inline constexpr uint8_t SendPlayerGameData = 14;
inline constexpr uint8_t SendPlayerLeftRoom = 15;
inline constexpr uint8_t SendBuddyRequest = 16;
inline constexpr uint8_t SendBuddyRequestResponseDenied = 17;
inline constexpr uint8_t SendBuddyRequestResponseAccepted = 18;
inline constexpr uint8_t SendGameFinishedEvent = 19;
inline constexpr uint8_t Lobby_Event = 20;
inline constexpr uint8_t SendDisconnectEvent = 21;
inline constexpr uint8_t SendConnectEvent = 22;

// --- Web RPC operation names --------------------------------------------------------------
inline const std::string CREATE_USER_PROFILE = "createuserprofile";
inline const std::string GET_USER_DATA = "getuserdata";
inline const std::string GET_COUNTRY_LIST = "getcountrylist";
inline const std::string GET_COUNTRY_UPDATE = "countryupdate";
inline const std::string GET_AVATAR_IMAGES = "getavatarimage";
inline const std::string UPDATE_USER_DATA = "updateuserdata";
inline const std::string VIDEO_BONUS_GOLD = "videobonusgold";
inline const std::string GET_FACEBOOK_FRIEND_LIST = "facebookfriendlist";
inline const std::string BUDDY_LIST = "buddylist";
inline const std::string BUDDY_PLAYER_DETAILS = "buddyplayerdetails";
inline const std::string ADD_BUDDY = "addbuddy";
inline const std::string REMOVE_BUDDY = "removebuddy";
inline const std::string GET_CHALLANGE_FRIEND = "challangefriend";
inline const std::string BET_LIST = "betlist";
inline const std::string REDEEM_REFFER_CODE = "redeemreffercode";
inline const std::string GET_LEAGUE_PLAYERS = "leagueplayers";
inline const std::string GET_REDEEM_VIDEO_BONUS = "redeemvideobonus";
inline const std::string TEAM_UP_ROOM = "team-up-room";
inline const std::string TEAM_UP_PRESENCE = "team-up-presense";
inline const std::string GOLD_WITHDRAWAL_REQUEST = "goldwithdrawalrequest";
inline const std::string GET_ROOM_NAME = "getroomname";
inline const std::string LOGOUT = "logout";
inline const std::string CHANGE_PASSWORD = "changepassword";
inline const std::string GET_AGENT_NUMBER = "getagentnumber";
// Named operations the client neither sends nor handles.
inline const std::string GET_FACEBOOK_FRIEND_INSERT = "facebookfriendinsert";
inline const std::string PLAYER_ID_REFFER_CODE = "playeridreffercode";
inline const std::string GAME_RULES = "gamerules";
inline const std::string GET_GAMES = "games";
inline const std::string GET_ABOUT_US = "aboutus";
inline const std::string ALL_PLAYER_LIST = "allplayerlist";

// --- HTTP API addresses -------------------------------------------------------------------
// The base address is a setting; its path ends with "/api/". Each address is the base followed
// by its path, joined without a separator. SetBaseUrl rebuilds every address.
inline const std::string DefaultBaseUrl = "http://127.0.0.1:8080/api/";
void SetBaseUrl(const std::string& baseUrl);

inline std::string BASE_URL = DefaultBaseUrl;
inline std::string MANAGE_USER_USER = BASE_URL + "manage-user";
inline std::string GAME_BET_DETECT = BASE_URL + "game-bet-deduct";
inline std::string SEND_REQUEST_FOR_MAINTENANCE = BASE_URL + "maintenance";
inline std::string SEND_REQUEST_FOR_ACTIVE_MAINTENANCE = BASE_URL + "Activemaintenance";
inline std::string SEND_REQUEST_FOR_CHECK_VERSION = BASE_URL + "appversion";
inline std::string COUNTRY_URL = BASE_URL + "countries";
inline std::string ABOUT_US_URL = BASE_URL + "aboutus";
inline std::string GAME_RULES_URL = BASE_URL + "game-rules";
inline std::string USER_DETAILS_URL = BASE_URL + "user-detail";
inline std::string AVATAR_IMAGES_URL = BASE_URL + "avatar-imgs";
inline std::string UPDATE_USER_DETAILS_URL = BASE_URL + "update-user-detail";
inline std::string UPDATE_COUNTRY = BASE_URL + "update-country";
inline std::string REEDEM_VIDEO_BONUS = BASE_URL + "redeem-video-bonus";
inline std::string GAME_WINNER = BASE_URL + "game-winner";
inline std::string SEND_REQUEST_FOR_FBFREINDLIST = BASE_URL + "facebook-friend-list";
inline std::string SEND_REQUEST_FOR_ChallengeFreind = BASE_URL + "challange-friend";
inline std::string LEAGUE_PLAYERS_LIST = BASE_URL + "league-players";
inline std::string Send_BuddyRequest_Checker_Data = BASE_URL + "get-buddy-detail";
inline std::string Send_BuddyRequest_Accepted_Data = BASE_URL + "add-buddy";
inline std::string SEND_REQUEST_FOR_BUDDYLIST = BASE_URL + "buddy-list";
inline std::string SEND_REQUEST_FOR_REMOVEBUDDY = BASE_URL + "remove-buddy";
inline std::string CLAIM_REQUEST = BASE_URL + "redeem-refer-code";

// --- Mutable match choices ----------------------------------------------------------------
inline std::string GameMode = "Classic";         // rule variant of the coming match
inline std::string GameType = "four_player";     // online game type
inline std::string GamePlay = "GamePlay_Local";  // play mode; the play scene branches on it
inline std::string User_Type;                    // sent as registerType
inline int UserBetAmount = 200;                  // stake of the coming online match
inline int UserWinningAmount = 0;                // prize shown in the play scene
inline bool Offline = false;                     // sign-in skipped: the connection was too slow
inline bool IsTeamUpEnabled = false;             // offline two against two

// Puts the match choices back to their start-of-app values. The app itself never needs this;
// tests and the scenario runner start each case from a known state with it.
void ResetSharedState();

}  // namespace Constants
