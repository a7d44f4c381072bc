// The client side of the account backend's web RPC: every request is built here and sent
// through the room service, one answer callback is kept per operation, and each answer is read
// into its operation's model. It also turns a push message into a forced return to the login
// scene.
//
// One persistent object for the whole run. Requests leave only while the room service is
// connected and ready; otherwise they are dropped (no answer, no callback). Answers and push
// messages arrive on the main thread, from the room service wrapper.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/RoomModels.h"
#include "common/UserProfile.h"
#include "common/WebRpcModels.h"
#include "engine/Component.h"

namespace eng {
class Engine;
}

class ILoginScript;

class RPCController : public eng::Behaviour {
 public:
  template <class T>
  using Callback = std::function<void(const T&)>;
  using StringTable = ::StringTable;
  using UserProfile = ModelSocialProfile::UserProfile;
  using UpdatePlayerProfile = ModelSocialProfile::UpdatePlayerProfile;
  using PresentRoomName = ModelSocialProfile::PresentRoomName;

  // The request envelope, sent as JSON text in this field order.
  struct RpcRequestModel {
    std::string Method;
    int ActionCode = 0;
    // A JSON object of strings in insertion order, or the text "".
    nlohmann::ordered_json Data = "";

    nlohmann::ordered_json ToJson() const;
  };

  // The answer envelope.
  struct RpcResponseModel {
    bool Status = false;
    std::string Message;
    std::string Method;  // the operation answered
    int ActionCode = 0;
    nlohmann::ordered_json Data;  // any JSON value; null when absent

    // None when the text does not parse or is not a JSON object.
    static std::optional<RpcResponseModel> FromJsonText(const std::string& text);
  };

  // The chat link to the user's sales agent.
  struct GetAgentNumber {
    std::string UserId;
    std::string WhatsappLink;
  };

  // The text a forced logout leaves for the login scene.
  static inline const std::string LogoutMessageKey = "LogoutMessage";
  static inline const std::string OtherDeviceLogoutText = "You have logged in from other device";

  static RPCController* Instance;

  // The controller on its own persistent object "RPCController" in `engine`, made on first
  // use, with the room service wrapper it sends through.
  static RPCController& Create(eng::Engine& engine);

  RPCController();
  ~RPCController() override;

  // --- seams the front end fills ---
  // The login scene's controller, shown the backend's refusal of a sign-in. Not owned.
  ILoginScript* LoginScript = nullptr;
  // The play scene's rejoin of the room a user is still seated in (the play scene keeps the
  // name for later when it is not in a room).
  std::function<void(const PresentRoomName&)> GameControllerRejoin;

  // --- requests ---
  // Builds the envelope and sends it as the web RPC `rpcName`, only while the room service is
  // connected and ready. False when it was dropped.
  bool WebRPC(const std::string& rpcName, const nlohmann::ordered_json& data, int actionCode);

  void Login(const StringTable& data, Callback<UserProfile> cb);
  void UpdateUserDataOnLobbyLoad(const StringTable& data, Callback<UpdatePlayerProfile> cb);
  void GetCountryList(const StringTable& data, Callback<std::vector<ModelJson::CountryData>> cb);
  void GetCountryUpdate(const StringTable& data, Callback<ModelJson::CountryData> cb);
  // The same operation as GetCountryUpdate, sharing its callback.
  void GetProfileUpdate(const StringTable& data, Callback<ModelJson::CountryData> cb);
  void GetProfileData(Callback<std::vector<ModelJson::ProfilePicData>> cb);
  void GetUpdateData(const StringTable& data, Callback<ModelJson::UpdateProfilePicNameData> cb);
  void GetVideoBonusGold(Callback<ModelJson::VideoBonusGoldData> cb);
  void GetFacebookFriendList(const StringTable& data, Callback<std::vector<ModelJson::FreindListResponseData>> cb);
  void GetBuddyList(const StringTable& data, Callback<std::vector<ModelJson::BuddyListResponseData>> cb);
  void GetBuddyPlayerDetails(const StringTable& data, Callback<ModelJson::PlayerDetailsGamePlay> cb);
  void AddBuddy(const StringTable& data, Callback<ModelJson::BuddyRemoveResult> cb);
  void RemoveBuddy(const StringTable& data, Callback<ModelJson::BuddyRemoveResult> cb);
  void GetChallenegeFriend(const StringTable& data, Callback<ModelJson::ChallengeFreind> cb);
  // Data: the current variant and game type.
  void GetBetList(Callback<std::vector<ModelJson::GameBetList>> cb);
  void GetRedeemRefferCode(const StringTable& data, Callback<ModelJson::ReferalStatus> cb);
  void GetLeaguePlayers(Callback<std::vector<ModelJson::LeaguePlayersListData>> cb);
  void GetRedeemVideoBonus(const StringTable& data, Callback<ModelJson::ReedemVideoBonusData> cb);
  void TeamUpRoom(const StringTable& data, Callback<ModelJson::TeamUpData> cb);
  void TeamUpPresence(const StringTable& data, Callback<ModelJson::TeamUpData> cb);
  void GoldWithdrawRequest(const StringTable& data, Callback<ModelJson::WithdrawalResponseModelData> cb);
  void PresentRoomNameRequest(const StringTable& data);
  void LogoutUser(const StringTable& data);
  void ChangePassword(const StringTable& data);
  // Data: the stored profile's userId. The answer opens the agent's chat link.
  void RPC_GetAgentNumber();

  // --- request tables in the order the backend expects ---
  static StringTable LoginRequest(const std::string& registerType, const std::string& deviceId,
                                  const std::string& deviceType, const std::string& latitude,
                                  const std::string& longitude, const std::string& emailid,
                                  const std::string& password, const std::string& devicetoken);
  static StringTable GetUserDataRequest(const std::string& userId, const std::string& deviceId);
  static StringTable CountryUpdateRequest(const std::string& countryId, const std::string& userId);
  static StringTable UpdateUserDataRequest(const std::string& imageUrl, const std::string& userName,
                                           const std::string& userId);
  static StringTable FacebookFriendListRequest(const std::string& userId);
  static StringTable BuddyListRequest(const std::string& userId);
  // "TableName" is always "".
  static StringTable BuddyPlayerDetailsRequest(const std::string& userId, const std::string& buddyId);
  static StringTable ChallengeFriendRequest(const std::string& tableCode, const std::string& betAmt,
                                            const std::string& userId, const std::string& fromUserId);
  static StringTable TeamUpCreateRequest(const std::string& gameVariation, const std::string& bet,
                                         const std::string& userId);
  static StringTable TeamUpJoinRequest(const std::string& bet, const std::string& shareCode,
                                       const std::string& userId);
  static StringTable LogoutRequest(const std::string& userId);
  static StringTable ChangePasswordRequest(const std::string& currentPassword, const std::string& newPassword,
                                           const std::string& userId);

  // --- answers ---
  // An answer text from the room service wrapper: logged with its passwords masked, then
  // handed to the stored callback of the operation it names.
  void WebRpcResponse(const std::string& responseJson);
  // A push message's data: {"jsondata": "<answer envelope whose Data is {\"Msg\": ...}>"}.
  void OnMessageReceived(const nlohmann::json& data);

  // `json`'s JSON text with the values of every password field replaced, at any depth and
  // inside strings that hold JSON text themselves: what may be written to a log.
  static std::string MaskedForLog(const nlohmann::ordered_json& json);

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Send(const std::string& rpcName, const StringTable& data);
  void SendWithoutData(const std::string& rpcName);
  void Dispatch(const std::string& method, const RpcResponseModel& answer);
  void OnCreateUserProfileAnswer(const RpcResponseModel& answer);
  void OnGetUserDataAnswer(const RpcResponseModel& answer);
  void OnGetRoomNameAnswer(const RpcResponseModel& answer);
  void OnGetAgentNumberAnswer(const RpcResponseModel& answer);
  void LoadSceneInBackground(const std::string& scene);
  void Unsubscribe();

  Callback<UserProfile> loginCallback_;
  Callback<UpdatePlayerProfile> userDataCallback_;
  Callback<std::vector<ModelJson::CountryData>> countryListCallback_;
  Callback<ModelJson::CountryData> countryUpdateCallback_;
  Callback<std::vector<ModelJson::ProfilePicData>> avatarImagesCallback_;
  Callback<ModelJson::UpdateProfilePicNameData> updateUserDataCallback_;
  Callback<ModelJson::VideoBonusGoldData> videoBonusGoldCallback_;
  Callback<std::vector<ModelJson::FreindListResponseData>> friendListCallback_;
  Callback<std::vector<ModelJson::BuddyListResponseData>> buddyListCallback_;
  Callback<ModelJson::PlayerDetailsGamePlay> buddyPlayerDetailsCallback_;
  Callback<ModelJson::BuddyRemoveResult> addBuddyCallback_;
  Callback<ModelJson::BuddyRemoveResult> removeBuddyCallback_;
  Callback<ModelJson::ChallengeFreind> challengeFriendCallback_;
  Callback<std::vector<ModelJson::GameBetList>> betListCallback_;
  Callback<ModelJson::ReferalStatus> redeemRefferCodeCallback_;
  Callback<std::vector<ModelJson::LeaguePlayersListData>> leaguePlayersCallback_;
  Callback<ModelJson::ReedemVideoBonusData> redeemVideoBonusCallback_;
  Callback<ModelJson::TeamUpData> teamUpRoomCallback_;
  Callback<ModelJson::TeamUpData> teamUpPresenceCallback_;
  Callback<ModelJson::WithdrawalResponseModelData> goldWithdrawalCallback_;

  bool rpcAttached_ = false;
  bool pushAttached_ = false;
};
