/*
 * Implements the functions behind the shared constants: naming wire event codes, rebuilding the
 * API addresses and resetting the match choices. The last two write global variables, so code that
 * reads those afterwards sees the new values, while a copy of an address taken earlier keeps the
 * old base.
 */
#include "common/Constants.h"

// Only the wire names are listed. The older names reuse byte values, so 5 gives
// "SEND_DICE_NUMBER"; a case for StartGamePrivateTable_Event, also 5, would be a duplicate label
// and not compile. The results are string literals, valid for the whole run and not to be freed.
const char* Constants::RoomEventName(uint8_t code) {
  switch (code) {
    case SEND_GAME_INIT:
      return "SEND_GAME_INIT";
    case SET_PLAYER_DATA:
      return "SET_PLAYER_DATA";
    case SET_POSITION:
      return "SET_POSITION";
    case SET_TURN:
      return "SET_TURN";
    case SEND_DICE_NUMBER:
      return "SEND_DICE_NUMBER";
    case PIN_SELECTED:
      return "PIN_SELECTED";
    case RESPONSE_TURN_SKIP:
      return "RESPONSE_TURN_SKIP";
    case RESPONSE_PIN_BITE:
      return "RESPONSE_PIN_BITE";
    case START_PRIVATE_GAME:
      return "START_PRIVATE_GAME";
    case PLAYER_WIN:
      return "PLAYER_WIN";
    case WARNING_MESSAGE:
      return "WARNING_MESSAGE";
    case WINNER_DECLARED:
      return "WINNER_DECLARED";
    case START_GAME:
      return "START_GAME";
    case PIN_WIN_HOME:
      return "PIN_WIN_HOME";
    case LEAVE_ROOM:
      return "LEAVE_ROOM";
    case FLASH_MESSAGE:
      return "FLASH_MESSAGE";
    case BACKGROUND:
      return "BACKGROUND";
    case FOREGROUND:
      return "FOREGROUND";
    case FOREGROUND_COUNT:
      return "FOREGROUND_COUNT";
    case DESTROY_PIN:
      return "DESTROY_PIN";
    case LEAVE_PLAYER:
      return "LEAVE_PLAYER";
    case EXTRA_TIMER:
      return "EXTRA_TIMER";
    case SEND_MESSAGE_EVENT:
      return "SEND_MESSAGE_EVENT";
    case SEND_TEXT_MESSAGE_EVENT:
      return "SEND_TEXT_MESSAGE_EVENT";
    case SEND_EMOJI_MESSAGE_EVENT:
      return "SEND_EMOJI_MESSAGE_EVENT";
    case BOT_OPPONENT_CONTAINER_PIN_COUNT:
      return "BOT_OPPONENT_CONTAINER_PIN_COUNT";
    case NO_PLAYER_FOUND:
      return "NO_PLAYER_FOUND";
    case NEW_GAME_WIN:
      return "NEW_GAME_WIN";
    case RESPONSE_DICE_NUMBER:
      return "RESPONSE_DICE_NUMBER";
    case RESPONSE_PIN_SELECTED:
      return "RESPONSE_PIN_SELECTED";
    case UPDATED_PLAYER_DATA:
      return "UPDATED_PLAYER_DATA";
    case GAME_RUNNING:
      return "GAME_RUNNING";
    case IS_GAME_CLOSED:
      return "IS_GAME_CLOSED";
    // Gaps in the numbering, such as 19 and 24, end here. The result is an empty string and not
    // null, so it can be printed without a check.
    default:
      return "";
  }
}

void Constants::SetBaseUrl(const std::string& baseUrl) {
  // This comes first because the lines below read BASE_URL. Each address is a finished string, so
  // assigning BASE_URL alone would leave them all on the old base. The base must bring its own
  // final slash: one ending in "api" would give "apimanage-user".
  BASE_URL = baseUrl;
  // A path stands both here and in the header's initialiser; a new or changed one needs both, or
  // the address would differ before and after a call.
  MANAGE_USER_USER = BASE_URL + "manage-user";
  GAME_BET_DETECT = BASE_URL + "game-bet-deduct";
  SEND_REQUEST_FOR_MAINTENANCE = BASE_URL + "maintenance";
  SEND_REQUEST_FOR_ACTIVE_MAINTENANCE = BASE_URL + "Activemaintenance";
  SEND_REQUEST_FOR_CHECK_VERSION = BASE_URL + "appversion";
  COUNTRY_URL = BASE_URL + "countries";
  ABOUT_US_URL = BASE_URL + "aboutus";
  GAME_RULES_URL = BASE_URL + "game-rules";
  USER_DETAILS_URL = BASE_URL + "user-detail";
  AVATAR_IMAGES_URL = BASE_URL + "avatar-imgs";
  UPDATE_USER_DETAILS_URL = BASE_URL + "update-user-detail";
  UPDATE_COUNTRY = BASE_URL + "update-country";
  REEDEM_VIDEO_BONUS = BASE_URL + "redeem-video-bonus";
  GAME_WINNER = BASE_URL + "game-winner";
  SEND_REQUEST_FOR_FBFREINDLIST = BASE_URL + "facebook-friend-list";
  SEND_REQUEST_FOR_ChallengeFreind = BASE_URL + "challange-friend";
  LEAGUE_PLAYERS_LIST = BASE_URL + "league-players";
  Send_BuddyRequest_Checker_Data = BASE_URL + "get-buddy-detail";
  Send_BuddyRequest_Accepted_Data = BASE_URL + "add-buddy";
  SEND_REQUEST_FOR_BUDDYLIST = BASE_URL + "buddy-list";
  SEND_REQUEST_FOR_REMOVEBUDDY = BASE_URL + "remove-buddy";
  CLAIM_REQUEST = BASE_URL + "redeem-refer-code";
}

// These values match the header's initialisers, such as "Classic" and a stake of 200, and have to
// change together with them. The API addresses are left alone, so a base set earlier stays in
// force.
void Constants::ResetSharedState() {
  GameMode = GameMode_Classic;
  GameType = GAMETYPE_4_PLAYER;
  GamePlay = GamePlay_Local;
  User_Type.clear();
  UserBetAmount = MinimumBetAmount;
  UserWinningAmount = 0;
  Offline = false;
  IsTeamUpEnabled = false;
}
