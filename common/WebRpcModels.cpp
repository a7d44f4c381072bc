/*
 * Turns JSON answers into typed models, one ReadRpcModel specialisation per model. Each
 * specialisation passes ReadRecord a model name for the log and a fill function that lists the
 * keys; ReadRecord does the shared work of checking for an object, starting from defaults and
 * logging fields of the wrong kind. A nested model is read by calling ReadRpcModel again from
 * within the fill function. A new model needs its struct and declaration in the header and its
 * specialisation here, because the primary template has no body and a missing one fails at link
 * time.
 */
#include "common/WebRpcModels.h"

#include "common/JsonFieldReader.h"
#include "engine/Log.h"

using nlohmann::ordered_json;
using namespace ModelJson;
using namespace ModelSocialProfile;

namespace {

// One record: the model's defaults, then every field the object carries in a usable form.
template <class T, class Fill>
std::optional<T> ReadRecord(const ordered_json& j, const char* model, Fill fill) {
  // The one case that gives no model. An empty object passes and produces a record made up of
  // defaults, so a caller cannot tell from the optional alone that fields were absent.
  if (!j.is_object()) return std::nullopt;
  T m;
  JsonFieldReader r(j);
  // Has to run before WrongFields is looked at, because the reader learns of a wrong kind only
  // while a field is being read.
  fill(r, m);
  // One message covers the whole record, however many of its fields were of the wrong kind. It is
  // logged at debug level and the record is still returned.
  if (!r.WrongFields().empty())
    eng::log::Debug("{}: kept the defaults of fields of the wrong kind: {}", model, r.WrongFieldList());
  return m;
}

// A named function rather than a lambda; its signature fits the fill parameter of ReadRecord, so
// it is passed there directly. Every field is text, including level, gold and the win counts, so
// code that calculates with them has to convert them first.
void FillDetails(JsonFieldReader& r, PlayerDetailsGamePlay& m) {
  r.Read("player2Win", m.player2Win);
  r.Read("winRate", m.winRate);
  r.Read("countryName", m.countryName);
  r.Read("countryFlag", m.countryFlag);
  r.Read("isCanBuddy", m.isCanBuddy);
  r.Read("isDirectBuddy", m.isDirectBuddy);
  r.Read("userName", m.userName);
  r.Read("level", m.level);
  r.Read("totalEarning", m.totalEarning);
  r.Read("gold", m.gold);
  r.Read("playerId", m.playerId);
  r.Read("league", m.league);
  r.Read("gamesWon", m.gamesWon);
  r.Read("player4Win", m.player4Win);
}

}  // namespace

// The specialisations sit at global scope like the primary template, while the model types come in
// through the using directives at the top of the file.
template <>
std::optional<CountryData> ReadRpcModel<CountryData>(const ordered_json& j) {
  return ReadRecord<CountryData>(j, "CountryData", [](JsonFieldReader& r, CountryData& m) {
    r.Read("CountryId", m.CountryId);
    r.Read("CountryName", m.CountryName);
    r.Read("CountryFlag", m.CountryFlag);
  });
}

template <>
std::optional<ProfilePicData> ReadRpcModel<ProfilePicData>(const ordered_json& j) {
  return ReadRecord<ProfilePicData>(j, "ProfilePicData", [](JsonFieldReader& r, ProfilePicData& m) {
    r.Read("imageUrl", m.imageUrl);
    r.Read("Path", m.Path);
  });
}

template <>
std::optional<UpdateProfilePicNameData> ReadRpcModel<UpdateProfilePicNameData>(const ordered_json& j) {
  return ReadRecord<UpdateProfilePicNameData>(j, "UpdateProfilePicNameData",
                                               [](JsonFieldReader& r, UpdateProfilePicNameData& m) {
                                                 r.Read("Path", m.Path);
                                                 r.Read("UserName", m.UserName);
                                                 r.Read("imageUrl", m.imageUrl);
                                               });
}

template <>
std::optional<VideoBonusGoldData> ReadRpcModel<VideoBonusGoldData>(const ordered_json& j) {
  return ReadRecord<VideoBonusGoldData>(j, "VideoBonusGoldData", [](JsonFieldReader& r, VideoBonusGoldData& m) {
    // The bonus is text here, so an absent amount shows as "" and not as 0.
    r.Read("BonusGold", m.BonusGold);
  });
}

template <>
std::optional<FreindListResponseData> ReadRpcModel<FreindListResponseData>(const ordered_json& j) {
  // Reads the same four keys as BuddyListResponseData below. They are separate types, so a key
  // change in one answer does not carry over to the other.
  return ReadRecord<FreindListResponseData>(j, "FreindListResponseData",
                                             [](JsonFieldReader& r, FreindListResponseData& m) {
                                               r.Read("userId", m.userId);
                                               r.Read("facebookId", m.facebookId);
                                               r.Read("name", m.name);
                                               r.Read("pic", m.pic);
                                             });
}

template <>
std::optional<BuddyListResponseData> ReadRpcModel<BuddyListResponseData>(const ordered_json& j) {
  return ReadRecord<BuddyListResponseData>(j, "BuddyListResponseData",
                                            [](JsonFieldReader& r, BuddyListResponseData& m) {
                                              r.Read("userId", m.userId);
                                              r.Read("facebookId", m.facebookId);
                                              r.Read("name", m.name);
                                              r.Read("pic", m.pic);
                                            });
}

template <>
std::optional<GameBetList> ReadRpcModel<GameBetList>(const ordered_json& j) {
  return ReadRecord<GameBetList>(j, "GameBetList", [](JsonFieldReader& r, GameBetList& m) {
    // Both numbers default to 0, so a 0 can mean a zero that was sent or a field that was absent
    // or of the wrong kind.
    r.Read("BetAmt", m.BetAmt);
    r.Read("PlayerCount", m.PlayerCount);
  });
}

template <>
std::optional<ReferalStatus> ReadRpcModel<ReferalStatus>(const ordered_json& j) {
  return ReadRecord<ReferalStatus>(j, "ReferalStatus", [](JsonFieldReader& r, ReferalStatus& m) {
    // A missing Status reads as false, the same as one sent as false; Msg may then be empty too.
    r.Read("Status", m.Status);
    r.Read("Msg", m.Msg);
  });
}

template <>
std::optional<LeaguePlayersListData> ReadRpcModel<LeaguePlayersListData>(const ordered_json& j) {
  return ReadRecord<LeaguePlayersListData>(j, "LeaguePlayersListData",
                                            [](JsonFieldReader& r, LeaguePlayersListData& m) {
                                              r.Read("userId", m.userId);
                                              r.Read("userName", m.userName);
                                              r.Read("photo", m.photo);
                                              r.Read("countryName", m.countryName);
                                              r.Read("countryFlag", m.countryFlag);
                                              // Both dates are kept as received text and are not
                                              // parsed or checked here.
                                              r.Read("currentDate", m.currentDate);
                                              r.Read("leagueDate", m.leagueDate);
                                              r.Read("roomName", m.roomName);
                                              r.Read("goldPrize", m.goldPrize);
                                              // The only number in this record; the gold prize
                                              // next to it is text.
                                              r.Read("waitMinute", m.waitMinute);
                                            });
}

template <>
std::optional<PlayerDetailsGamePlay> ReadRpcModel<PlayerDetailsGamePlay>(const ordered_json& j) {
  return ReadRecord<PlayerDetailsGamePlay>(j, "PlayerDetailsGamePlay", FillDetails);
}

template <>
std::optional<ChallengeFreind> ReadRpcModel<ChallengeFreind>(const ordered_json& j) {
  return ReadRecord<ChallengeFreind>(j, "ChallengeFreind", [](JsonFieldReader& r, ChallengeFreind& m) {
    // A boolean here, whereas BuddyRemoveResult holds its "success" as text. The two results
    // cannot be tested in the same way.
    r.Read("success", m.success);
    r.Read("message", m.message);
  });
}

template <>
std::optional<ReedemVideoBonusData> ReadRpcModel<ReedemVideoBonusData>(const ordered_json& j) {
  return ReadRecord<ReedemVideoBonusData>(j, "ReedemVideoBonusData",
                                           [](JsonFieldReader& r, ReedemVideoBonusData& m) {
                                             // All six values are text, amounts and dates alike,
                                             // so an absent one is "".
                                             r.Read("userId", m.userId);
                                             r.Read("bonusGold", m.bonusGold);
                                             r.Read("totalGold", m.totalGold);
                                             r.Read("lastRedeemed", m.lastRedeemed);
                                             r.Read("currentDate", m.currentDate);
                                             r.Read("upComingRedeemOn", m.upComingRedeemOn);
                                           });
}

template <>
std::optional<BuddyRemoveResult> ReadRpcModel<BuddyRemoveResult>(const ordered_json& j) {
  // Captures the source object because the nested "data" is taken from it directly and not through
  // the reader. Capturing by reference is enough, since ReadRecord calls the function before it
  // returns and does not keep it.
  return ReadRecord<BuddyRemoveResult>(j, "BuddyRemoveResult", [&j](JsonFieldReader& r, BuddyRemoveResult& m) {
    r.Read("success", m.success);
    r.Read("message", m.message);
    // A missing, null or non-object "data" leaves m.data at its defaults, and the outer record is
    // still returned. For example, {"success":"1","data":null} gives success "1" and blank
    // details. Such a value does not appear among the outer record's wrong fields, as the reader
    // never sees it; wrong fields inside a proper "data" object are logged under
    // PlayerDetailsGamePlay.
    if (auto it = j.find("data"); it != j.end())
      if (auto details = ReadRpcModel<PlayerDetailsGamePlay>(*it)) m.data = std::move(*details);
  });
}

template <>
std::optional<TeamUpData> ReadRpcModel<TeamUpData>(const ordered_json& j) {
  return ReadRecord<TeamUpData>(j, "TeamUpData", [](JsonFieldReader& r, TeamUpData& m) {
    // Every field is text, including Bet and IsUsed, so "" and not 0 or false marks an absent
    // value.
    r.Read("Lobby", m.Lobby);
    r.Read("GameVariation", m.GameVariation);
    r.Read("Bet", m.Bet);
    r.Read("UserId", m.UserId);
    r.Read("ShareCode", m.ShareCode);
    r.Read("RoomName", m.RoomName);
    r.Read("IsUsed", m.IsUsed);
  });
}

template <>
std::optional<WithdrawalResponseModelData> ReadRpcModel<WithdrawalResponseModelData>(const ordered_json& j) {
  return ReadRecord<WithdrawalResponseModelData>(j, "WithdrawalResponseModelData",
                                                  [](JsonFieldReader& r, WithdrawalResponseModelData& m) {
                                                    // The keys start in lower case here, unlike "UserId"
                                                    // in TeamUpData and "Msg" in PushNotificationMsg.
                                                    // Evening out the spelling would change which keys
                                                    // are read.
                                                    r.Read("userId", m.userId);
                                                    r.Read("gold", m.gold);
                                                    r.Read("msg", m.msg);
                                                  });
}

template <>
std::optional<PresentRoomName> ReadRpcModel<PresentRoomName>(const ordered_json& j) {
  return ReadRecord<PresentRoomName>(j, "PresentRoomName", [](JsonFieldReader& r, PresentRoomName& m) {
    // Either name may be "" in a returned model, so having a model does not by itself mean that
    // there is a room name.
    r.Read("UserId", m.UserId);
    r.Read("RoomName", m.RoomName);
  });
}

template <>
std::optional<PushNotificationMsg> ReadRpcModel<PushNotificationMsg>(const ordered_json& j) {
  return ReadRecord<PushNotificationMsg>(j, "PushNotificationMsg", [](JsonFieldReader& r, PushNotificationMsg& m) {
    r.Read("Msg", m.Msg);
  });
}
