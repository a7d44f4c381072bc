/*
 * Rebuilds the HTTP addresses when the base changes, and restores the match choices to their
 * starting values. Both functions write the shared inline variables of the header, so every reader
 * sees the change at once.
 */
#include "common/Constants.h"

void Constants::SetBaseUrl(const std::string& baseUrl) {
  // Goes first, since each address below is built from it. The addresses are separate strings, so
  // changing BASE_URL alone would leave them on the old base. The header's initializers repeat
  // these paths, and the two lists have to agree.
  BASE_URL = baseUrl;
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
