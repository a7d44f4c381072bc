// The answers of the account backend's web RPC operations, as the client reads them from the
// answer envelope's Data. Keys are the field names exactly.
//
// Reading is lenient and never throws: a field that is missing, null or of the wrong kind keeps
// its default (logged once per record); a value that is not a JSON object is no model at all.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ModelJson {

struct CountryData {
  std::string CountryId;
  std::string CountryName;
  std::string CountryFlag;  // flag image address
};

struct ProfilePicData {
  std::string imageUrl;
  std::string Path;
};

struct UpdateProfilePicNameData {
  std::string Path;
  std::string UserName;
  std::string imageUrl;
};

struct VideoBonusGoldData {
  std::string BonusGold;
};

struct FreindListResponseData {
  std::string userId;
  std::string facebookId;
  std::string name;
  std::string pic;
};

struct BuddyListResponseData {
  std::string userId;
  std::string facebookId;
  std::string name;
  std::string pic;
};

struct GameBetList {
  int64_t BetAmt = 0;   // stake
  int PlayerCount = 0;  // players waiting at that stake
};

struct ReferalStatus {
  bool Status = false;
  std::string Msg;
};

struct LeaguePlayersListData {
  std::string userId;
  std::string userName;
  std::string photo;
  std::string countryName;
  std::string countryFlag;
  std::string currentDate;
  std::string leagueDate;
  std::string roomName;
  std::string goldPrize;
  int16_t waitMinute = 0;
};

struct PlayerDetailsGamePlay {
  std::string player2Win;
  std::string winRate;
  std::string countryName;
  std::string countryFlag;
  std::string isCanBuddy;
  std::string isDirectBuddy;
  std::string userName;
  std::string level;
  std::string totalEarning;
  std::string gold;
  std::string playerId;
  std::string league;
  std::string gamesWon;
  std::string player4Win;
};

struct ChallengeFreind {
  bool success = false;
  std::string message;
};

struct ReedemVideoBonusData {
  std::string userId;
  std::string bonusGold;
  std::string totalGold;
  std::string lastRedeemed;
  std::string currentDate;
  std::string upComingRedeemOn;
};

struct BuddyRemoveResult {
  std::string success;
  std::string message;
  PlayerDetailsGamePlay data;
};

struct TeamUpData {
  std::string Lobby;
  std::string GameVariation;
  std::string Bet;
  std::string UserId;
  std::string ShareCode;
  std::string RoomName;
  std::string IsUsed;
};

struct WithdrawalResponseModelData {
  std::string userId;
  std::string gold;
  std::string msg;
};

}  // namespace ModelJson

namespace ModelSocialProfile {

// The room a user is still seated in, for a rejoin.
struct PresentRoomName {
  std::string UserId;
  std::string RoomName;
};

// The payload of a push message: the text the login scene shows next.
struct PushNotificationMsg {
  std::string Msg;
};

}  // namespace ModelSocialProfile

// One answer model from a received JSON value; none unless it is an object.
template <class T>
std::optional<T> ReadRpcModel(const nlohmann::ordered_json& j);

#define LUDO_DECLARE_RPC_MODEL(T) \
  template <>                     \
  std::optional<T> ReadRpcModel<T>(const nlohmann::ordered_json& j);
LUDO_DECLARE_RPC_MODEL(ModelJson::CountryData)
LUDO_DECLARE_RPC_MODEL(ModelJson::ProfilePicData)
LUDO_DECLARE_RPC_MODEL(ModelJson::UpdateProfilePicNameData)
LUDO_DECLARE_RPC_MODEL(ModelJson::VideoBonusGoldData)
LUDO_DECLARE_RPC_MODEL(ModelJson::FreindListResponseData)
LUDO_DECLARE_RPC_MODEL(ModelJson::BuddyListResponseData)
LUDO_DECLARE_RPC_MODEL(ModelJson::GameBetList)
LUDO_DECLARE_RPC_MODEL(ModelJson::ReferalStatus)
LUDO_DECLARE_RPC_MODEL(ModelJson::LeaguePlayersListData)
LUDO_DECLARE_RPC_MODEL(ModelJson::PlayerDetailsGamePlay)
LUDO_DECLARE_RPC_MODEL(ModelJson::ChallengeFreind)
LUDO_DECLARE_RPC_MODEL(ModelJson::ReedemVideoBonusData)
LUDO_DECLARE_RPC_MODEL(ModelJson::BuddyRemoveResult)
LUDO_DECLARE_RPC_MODEL(ModelJson::TeamUpData)
LUDO_DECLARE_RPC_MODEL(ModelJson::WithdrawalResponseModelData)
LUDO_DECLARE_RPC_MODEL(ModelSocialProfile::PresentRoomName)
LUDO_DECLARE_RPC_MODEL(ModelSocialProfile::PushNotificationMsg)
#undef LUDO_DECLARE_RPC_MODEL

// A list of answer models from a received JSON array, in array order; none unless it is an
// array. Entries that are not objects are skipped.
template <class T>
std::optional<std::vector<T>> ReadRpcModelList(const nlohmann::ordered_json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<T> models;
  for (const nlohmann::ordered_json& entry : j)
    if (auto m = ReadRpcModel<T>(entry)) models.push_back(std::move(*m));
  return models;
}
