#pragma once

#include <cstdint>
#include <string>

// The fixed vocabulary every scene shares (scene names, variants, game types, key names, room
// event codes, web RPC operations, HTTP API addresses) and the match choices that the menu fills
// and the play scene reads. The mutable fields live for the whole run and survive scene loads;
// nothing here is persisted.
class Constants {
 public:
  Constants() = delete;

  // --- Scenes -------------------------------------------------------------------------------
  static inline const std::string Scene_SplashScene = "Splash";
  static inline const std::string Scene_LoginScene = "Login";
  static inline const std::string Scene_MenuScene = "Menu";
  // Defined for completeness; no scene of that name is ever loaded.
  static inline const std::string Scene_PrivateCreateRoomScene = "PrivateTableCreated";
  static inline const std::string Scene_GamePlayScene = "GamePlay";
  static inline const std::string Scene_TeamUpCreateRoomScene = "PrivateTableCreated_TeamUp";

  // --- Rule variants ------------------------------------------------------------------------
  static inline const std::string GameMode_Classic = "Classic";
  static inline const std::string GameMode_Master = "Master";
  static inline const std::string GameMode_Quick = "Quick";

  // --- Login types (FbLogin is never assigned) ----------------------------------------------
  static inline const std::string FbLogin = "Facebook";
  static inline const std::string GuestLogin = "Login";

  // --- Stakes in gold -----------------------------------------------------------------------
  static constexpr int MinimumBetAmount = 200;
  static constexpr int IncrementBetAmount = 100;

  // --- Online game types --------------------------------------------------------------------
  static inline const std::string GAMETYPE_1_ON_1 = "one_on_one";
  static inline const std::string GAMETYPE_1_GOTY = "one_goty";
  static inline const std::string GAMETYPE_TEAM_UP = "team_up";
  static inline const std::string GAMETYPE_4_PLAYER = "four_player";
  static inline const std::string GAMETYPE_PRIVATE_TABLE = "private_table";
  static inline const std::string GAMETYPE_PLAY_WITH_COMPUTER = "play_with_computer";

  // --- Play modes ---------------------------------------------------------------------------
  static inline const std::string GamePlay_Local = "GamePlay_Local";
  static inline const std::string GamePlay_MultiPlayer = "GamePlay_MultiPlayer";

  // --- Event key names (room events spell their keys out and do not use these) --------------
  static inline const std::string KEY_USER_NAME = "username";
  static inline const std::string KEY_SENDERID = "senderid";
  static inline const std::string KEY_USERID = "senderid";  // same text as KEY_SENDERID
  static inline const std::string KEY_VALIDTOROLL = "validtoroll";
  static inline const std::string KEY_PIN_MOVE = "pinmove";
  static inline const std::string KEY_PIN_MOVE_DONE = "pinmovedone";
  static inline const std::string KEY_ASSIGN_PLAYER_MOVE = "assignplayermove";
  static inline const std::string KEY_DICENUMBER = "dicenumber";
  static inline const std::string KEY_DICE_ROLL = "diceroll";
  static inline const std::string KEY_SELECTEDPININDEX = "selectedpinindex";
  static inline const std::string KEY_MESSAGE = "message";
  static inline const std::string KEY_JSONDATA = "jsondata";
  static inline const std::string KEY_OTHERPLAYERID = "otherplayerid";
  static inline const std::string KEY_PLAYER_GAME_PROPERTIES = "playergameproperties";
  static inline const std::string KEY_PLAYER_WIN_PROPERTIES = "playerwinproperties";
  static inline const std::string KEY_MOVABLE_PIN = "movablepin";
  static inline const std::string KEY_TIME_DURATION = "timeduration";

  // --- Profile and preference key names (odd spellings are the stored keys) -----------------
  static inline const std::string USER_PROFILE = "user_profile";
  static inline const std::string PLAYER_GAME_DATA = "player_game_data";
  static inline const std::string USER_ID = "UserId";
  static inline const std::string FACEBOOK_ID = "FACEBOOK_ID";
  static inline const std::string COUNRTY_ID = "COUNRTY_ID";
  static inline const std::string COUNTRY_NAME = "COUNTRY_NAME";
  static inline const std::string COUNTRY_FLAG = "COUNTRY_FLAG";
  static inline const std::string USER_NAME = "USER_NAME";
  static inline const std::string REGISTER_TYPE = "REGISTER_TYPE";
  static inline const std::string EMAIL_ID = "EMAIL_ID";
  static inline const std::string PHOTO = "PHOTO";
  static inline const std::string DEVICE_ID = "DEVICE_ID";
  static inline const std::string DEVICE_TYPE = "DEVICE_TYPE";
  static inline const std::string IS_ACTIVE = "IS_ACTIVE";
  static inline const std::string STATUS = "STATUS";
  static inline const std::string MESSAGE = "MESSAGE";
  static inline const std::string CREATE_DATE = "CREATE_DATE";
  static inline const std::string DEVICE_TOKEN = "DEVICE_TOKEN";
  static inline const std::string LEVEL = "LEVEL";
  static inline const std::string SIGNATURE = "SIGNATURE";
  static inline const std::string TOTAL_EARNINGS = "TOTAL_EARNINGS";
  static inline const std::string CURRENT_GOLD = "CURRENT_GOLD";
  static inline const std::string PLAYER_ID = "PLAYER_ID";
  static inline const std::string LEAGUE = "LEAGUE";
  static inline const std::string REFFERCODE = "REFFERCODE";
  static inline const std::string GAMES_WON = "GAME_SWON";
  static inline const std::string GAME_PLAYED = "GAME_PLAYED";
  static inline const std::string WIN_RATE = "WIN_RATE";
  static inline const std::string PLAYER_2WIN = "PLAYER_2WIN";
  static inline const std::string PLAYER_4WIN = "PLAYER_4WIN";
  static inline const std::string TEAM_WIN = "TEAM_WIN";
  static inline const std::string WIN_STREAK = "WIN_STREAK";
  static inline const std::string TITAN_BADGE = "TITAN_BADGE";
  static inline const std::string USER_WINNING_AMOUNT = "UserWinningAmount";
  static inline const std::string IS_REFERED = "IS_REFERED";
  static inline const std::string KEY_DIVICE_TOKEN = "divice_token";
  static inline const std::string KEY_PLAYER_TURN = "Turn";
  static inline const std::string POSITION = "Position";
  static inline const std::string DICE_NUMBER = "Dice_Number";
  static inline const std::string PLAYER_INDEX = "Dice_Number";  // same text as DICE_NUMBER
  static inline const std::string PREVIOUS_PIN_INDEX = "PerviousPinIndex";
  static inline const std::string PIN_INDEX = "PinIndex";
  static inline const std::string IS_MOVE = "IsMove";
  static inline const std::string LANGUAGE_INDEX = "languageindex";

  // --- Room event codes used on the wire ----------------------------------------------------
  static constexpr uint8_t SEND_GAME_INIT = 1;
  static constexpr uint8_t SET_PLAYER_DATA = 2;
  static constexpr uint8_t SET_POSITION = 3;
  static constexpr uint8_t SET_TURN = 4;
  static constexpr uint8_t SEND_DICE_NUMBER = 5;
  static constexpr uint8_t PIN_SELECTED = 6;
  static constexpr uint8_t RESPONSE_TURN_SKIP = 7;
  static constexpr uint8_t RESPONSE_PIN_BITE = 8;
  static constexpr uint8_t START_PRIVATE_GAME = 9;
  static constexpr uint8_t PLAYER_WIN = 10;
  static constexpr uint8_t WARNING_MESSAGE = 11;
  static constexpr uint8_t WINNER_DECLARED = 12;
  static constexpr uint8_t START_GAME = 13;
  static constexpr uint8_t PIN_WIN_HOME = 14;
  static constexpr uint8_t LEAVE_ROOM = 15;
  static constexpr uint8_t FLASH_MESSAGE = 16;
  static constexpr uint8_t BACKGROUND = 17;
  static constexpr uint8_t FOREGROUND = 18;
  static constexpr uint8_t FOREGROUND_COUNT = 20;
  static constexpr uint8_t DESTROY_PIN = 21;
  static constexpr uint8_t LEAVE_PLAYER = 22;
  static constexpr uint8_t EXTRA_TIMER = 23;
  static constexpr uint8_t SEND_MESSAGE_EVENT = 25;
  static constexpr uint8_t SEND_TEXT_MESSAGE_EVENT = 26;
  static constexpr uint8_t SEND_EMOJI_MESSAGE_EVENT = 27;
  static constexpr uint8_t BOT_OPPONENT_CONTAINER_PIN_COUNT = 28;
  static constexpr uint8_t NO_PLAYER_FOUND = 29;
  static constexpr uint8_t NEW_GAME_WIN = 50;
  static constexpr uint8_t RESPONSE_DICE_NUMBER = 105;
  static constexpr uint8_t RESPONSE_PIN_SELECTED = 106;
  static constexpr uint8_t UPDATED_PLAYER_DATA = 180;
  static constexpr uint8_t GAME_RUNNING = 181;
  static constexpr uint8_t IS_GAME_CLOSED = 182;

  // --- Older event names over the same byte values; no message uses them --------------------
  static constexpr uint8_t SendDiceNo_Event = 1;
  static constexpr uint8_t AssignPlayerPinMove_Event = 2;
  static constexpr uint8_t PinMoveDone = 3;
  static constexpr uint8_t AssignNextTurn_Event = 4;
  static constexpr uint8_t StartGamePrivateTable_Event = 5;
  static constexpr uint8_t SendMessage_Event = 6;
  static constexpr uint8_t SendChatTextMessage_Event = 7;
  static constexpr uint8_t SendEmojiMessage_Event = 8;
  static constexpr uint8_t SendWinUserData_Event = 9;
  static constexpr uint8_t StartGameTeamUp_Event = 10;
  static constexpr uint8_t BackGameTeamUp_Event = 11;
  static constexpr uint8_t LeaveGameTeamUp_Event = 12;
  static constexpr uint8_t SendDataToConnectedPlayer = 13;
  static constexpr uint8_t SendPlayerGameData = 14;
  static constexpr uint8_t SendPlayerLeftRoom = 15;
  static constexpr uint8_t SendBuddyRequest = 16;
  static constexpr uint8_t SendBuddyRequestResponseDenied = 17;
  static constexpr uint8_t SendBuddyRequestResponseAccepted = 18;
  static constexpr uint8_t SendGameFinishedEvent = 19;
  static constexpr uint8_t Lobby_Event = 20;
  static constexpr uint8_t SendDisconnectEvent = 21;
  static constexpr uint8_t SendConnectEvent = 22;

  // Name of a wire event code for diagnostics ("" for a byte the protocol does not define).
  static const char* RoomEventName(uint8_t code);

  // --- Web RPC operation names --------------------------------------------------------------
  static inline const std::string CREATE_USER_PROFILE = "createuserprofile";
  static inline const std::string GET_USER_DATA = "getuserdata";
  static inline const std::string GET_COUNTRY_LIST = "getcountrylist";
  static inline const std::string GET_COUNTRY_UPDATE = "countryupdate";
  static inline const std::string GET_AVATAR_IMAGES = "getavatarimage";
  static inline const std::string UPDATE_USER_DATA = "updateuserdata";
  static inline const std::string VIDEO_BONUS_GOLD = "videobonusgold";
  static inline const std::string GET_FACEBOOK_FRIEND_LIST = "facebookfriendlist";
  static inline const std::string BUDDY_LIST = "buddylist";
  static inline const std::string BUDDY_PLAYER_DETAILS = "buddyplayerdetails";
  static inline const std::string ADD_BUDDY = "addbuddy";
  static inline const std::string REMOVE_BUDDY = "removebuddy";
  static inline const std::string GET_CHALLANGE_FRIEND = "challangefriend";
  static inline const std::string BET_LIST = "betlist";
  static inline const std::string REDEEM_REFFER_CODE = "redeemreffercode";
  static inline const std::string GET_LEAGUE_PLAYERS = "leagueplayers";
  static inline const std::string GET_REDEEM_VIDEO_BONUS = "redeemvideobonus";
  static inline const std::string TEAM_UP_ROOM = "team-up-room";
  static inline const std::string TEAM_UP_PRESENCE = "team-up-presense";
  static inline const std::string GOLD_WITHDRAWAL_REQUEST = "goldwithdrawalrequest";
  static inline const std::string GET_ROOM_NAME = "getroomname";
  static inline const std::string LOGOUT = "logout";
  static inline const std::string CHANGE_PASSWORD = "changepassword";
  static inline const std::string GET_AGENT_NUMBER = "getagentnumber";
  // Named operations the client neither sends nor handles.
  static inline const std::string GET_FACEBOOK_FRIEND_INSERT = "facebookfriendinsert";
  static inline const std::string PLAYER_ID_REFFER_CODE = "playeridreffercode";
  static inline const std::string GAME_RULES = "gamerules";
  static inline const std::string GET_GAMES = "games";
  static inline const std::string GET_ABOUT_US = "aboutus";
  static inline const std::string ALL_PLAYER_LIST = "allplayerlist";

  // --- HTTP API addresses -------------------------------------------------------------------
  // The base address is a setting; its path ends with "/api/". Each address is the base followed
  // by its path, joined without a separator. SetBaseUrl rebuilds every address.
  static inline const std::string DefaultBaseUrl = "http://127.0.0.1:8080/api/";
  static void SetBaseUrl(const std::string& baseUrl);

  static inline std::string BASE_URL = DefaultBaseUrl;
  static inline std::string MANAGE_USER_USER = BASE_URL + "manage-user";
  static inline std::string GAME_BET_DETECT = BASE_URL + "game-bet-deduct";
  static inline std::string SEND_REQUEST_FOR_MAINTENANCE = BASE_URL + "maintenance";
  static inline std::string SEND_REQUEST_FOR_ACTIVE_MAINTENANCE = BASE_URL + "Activemaintenance";
  static inline std::string SEND_REQUEST_FOR_CHECK_VERSION = BASE_URL + "appversion";
  static inline std::string COUNTRY_URL = BASE_URL + "countries";
  static inline std::string ABOUT_US_URL = BASE_URL + "aboutus";
  static inline std::string GAME_RULES_URL = BASE_URL + "game-rules";
  static inline std::string USER_DETAILS_URL = BASE_URL + "user-detail";
  static inline std::string AVATAR_IMAGES_URL = BASE_URL + "avatar-imgs";
  static inline std::string UPDATE_USER_DETAILS_URL = BASE_URL + "update-user-detail";
  static inline std::string UPDATE_COUNTRY = BASE_URL + "update-country";
  static inline std::string REEDEM_VIDEO_BONUS = BASE_URL + "redeem-video-bonus";
  static inline std::string GAME_WINNER = BASE_URL + "game-winner";
  static inline std::string SEND_REQUEST_FOR_FBFREINDLIST = BASE_URL + "facebook-friend-list";
  static inline std::string SEND_REQUEST_FOR_ChallengeFreind = BASE_URL + "challange-friend";
  static inline std::string LEAGUE_PLAYERS_LIST = BASE_URL + "league-players";
  static inline std::string Send_BuddyRequest_Checker_Data = BASE_URL + "get-buddy-detail";
  static inline std::string Send_BuddyRequest_Accepted_Data = BASE_URL + "add-buddy";
  static inline std::string SEND_REQUEST_FOR_BUDDYLIST = BASE_URL + "buddy-list";
  static inline std::string SEND_REQUEST_FOR_REMOVEBUDDY = BASE_URL + "remove-buddy";
  static inline std::string CLAIM_REQUEST = BASE_URL + "redeem-refer-code";

  // --- Mutable match choices ----------------------------------------------------------------
  static inline std::string GameMode = "Classic";      // rule variant of the coming match
  static inline std::string GameType = "four_player";  // online game type
  static inline std::string GamePlay =
      "GamePlay_Local";                        // play mode; the play scene branches on it
  static inline std::string User_Type;         // sent as registerType
  static inline int UserBetAmount = 200;       // stake of the coming online match
  static inline int UserWinningAmount = 0;     // prize shown in the play scene
  static inline bool Offline = false;          // sign-in skipped: the connection was too slow
  static inline bool IsTeamUpEnabled = false;  // offline two against two

  // Puts the match choices back to their start-of-app values. The app itself never needs this;
  // tests and the scenario runner start each case from a known state with it.
  static void ResetSharedState();
};
