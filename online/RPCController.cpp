/*
 * Sends named requests to the backend as web RPCs over the room service and routes the answers by
 * method name. A request that expects a result stores its callback in a member, then sends an
 * envelope of Method, ActionCode and Data. WebRpcResponse parses the answer, logs it with
 * passwords masked, and Dispatch picks the callback or handler. Only the method name ties an
 * answer to its request, so a newer request takes over the callback of an older one of its kind.
 * Push messages use a second channel and lead to the login scene. RoomServiceManager must exist
 * before OnEnable and Start attach to it.
 */
#include "online/RPCController.h"

#include <cctype>

#include "board/GameController.h"
#include "common/Constants.h"
#include "common/JsonFieldReader.h"
#include "common/Preferences.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "online/ILoginScript.h"
#include "online/RoomServiceManager.h"

using nlohmann::ordered_json;
using namespace ModelJson;

// Set by the first controller's Awake and cleared when that controller goes away, so users have to
// check it for null.
RPCController* RPCController::Instance = nullptr;

namespace {

constexpr const char* kObjectName = "RPCController";
// The mask has a fixed length, so the log does not show how long the password was.
constexpr const char* kMask = "********";

std::string Lowered(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Ignores case, so "password" from LoginRequest and "NewPassword" from ChangePasswordRequest both
// match. A request that carries a password under another key needs that key added here in lower
// case, or Mask leaves the value readable in the log.
bool IsPasswordKey(const std::string& key) {
  const std::string k = Lowered(key);
  return k == "password" || k == "currentpassword" || k == "newpassword";
}

// Writes compact JSON and substitutes the replacement character for bytes that are not valid
// UTF-8. The default error handler would throw on them, so one bad text from the server could
// interrupt the handling of its answer.
std::string Text(const ordered_json& j) {
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Masks every password value below `j`; true when something was masked. A string that holds
// JSON text of its own (an answer inside an answer) is masked inside and written back.
bool Mask(ordered_json& j) {
  bool masked = false;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsPasswordKey(it.key())) {
        // The value is replaced whatever its type, so a number or a whole object under a password
        // key disappears too.
        it.value() = kMask;
        masked = true;
      } else {
        // Mask stands to the left of || so that it runs for every value; with `masked` first, the
        // search would stop descending after the first hit.
        masked = Mask(it.value()) || masked;
      }
    }
  } else if (j.is_array()) {
    for (ordered_json& entry : j) masked = Mask(entry) || masked;
  } else if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    // An object or array needs a brace or bracket, so plain texts are skipped without the cost of
    // a parse.
    if (s.find_first_of("{[") == std::string::npos) return false;
    ordered_json inner = ordered_json::parse(s, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a failed parse shows up as a discarded value. Text such as "[hi" passes
    // the check above, fails here and stays as it is.
    if (inner.is_discarded() || !inner.is_structured()) return false;
    // The string is rewritten only after a hit, so other texts keep their exact spacing. The text
    // {"Password":"abc"} comes back as {"Password":"********"}. The assignment replaces the string
    // that `s` refers to, so `s` must not be used after it.
    if (Mask(inner)) {
      j = Text(inner);
      masked = true;
    }
  }
  return masked;
}

// Runs a copy of the stored callback: the callback may send a new request that replaces it.
template <class T>
void Call(const RPCController::Callback<T>& stored, const T& model) {
  // A request made without a callback ends here. The stored callback is not cleared after the
  // call, so another answer with the same method runs it again.
  if (!stored) return;
  RPCController::Callback<T> cb = stored;
  cb(model);
}

// Converts the answer's Data to a T and passes it to the callback. An answer with a false Status
// returns without a log line and without the callback, so a caller hears of success only and must
// not wait for a failure call.
template <class T>
void DeliverModel(const RPCController::RpcResponseModel& answer, const RPCController::Callback<T>& cb,
                  const char* method) {
  if (!answer.Status) return;
  auto model = ReadRpcModel<T>(answer.Data);
  if (!model) {
    eng::log::Warn("web RPC answer '{}': Data is not the expected object; ignored", method);
    return;
  }
  Call(cb, *model);
}

// Takes the same path as DeliverModel for answers whose Data is a list; `method` serves only the
// warning text.
template <class T>
void DeliverList(const RPCController::RpcResponseModel& answer, const RPCController::Callback<std::vector<T>>& cb,
                 const char* method) {
  if (!answer.Status) return;
  auto list = ReadRpcModelList<T>(answer.Data);
  if (!list) {
    eng::log::Warn("web RPC answer '{}': Data is not a list; ignored", method);
    return;
  }
  Call(cb, *list);
}

}  // namespace

// --- envelopes -----------------------------------------------------------------------------

ordered_json RPCController::RpcRequestModel::ToJson() const {
  // ordered_json keeps keys in insertion order, so the envelope always lists Method, ActionCode
  // and Data in that order.
  ordered_json j = ordered_json::object();
  j["Method"] = Method;
  j["ActionCode"] = ActionCode;
  j["Data"] = Data;
  return j;
}

// Gives nullopt only when the text is not a JSON object. An incomplete envelope is accepted: a
// missing field keeps the default of the model, so callers must not take a filled Method or
// Message for granted.
std::optional<RPCController::RpcResponseModel> RPCController::RpcResponseModel::FromJsonText(const std::string& text) {
  ordered_json j = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  RpcResponseModel r;
  JsonFieldReader reader(j);
  reader.Read("Status", r.Status);
  reader.Read("Message", r.Message);
  reader.Read("Method", r.Method);
  reader.Read("ActionCode", r.ActionCode);
  if (!reader.WrongFields().empty())
    eng::log::Debug("web RPC answer: kept the defaults of fields of the wrong kind: {}", reader.WrongFieldList());
  // Moved out last, once the reader has finished with `j`. Data stays raw JSON because its shape
  // depends on the method; the handler chosen by Dispatch checks it.
  if (auto it = j.find("Data"); it != j.end()) r.Data = std::move(*it);
  return r;
}

// Masks a copy because the caller still needs the real values: WebRpcResponse logs the masked text
// and then dispatches the untouched answer.
std::string RPCController::MaskedForLog(const ordered_json& json) {
  ordered_json copy = json;
  Mask(copy);
  return Text(copy);
}

// --- life ----------------------------------------------------------------------------------

RPCController& RPCController::Create(eng::Engine& engine) {
  // Comes first because OnEnable and Start look up RoomServiceManager::Instance and attach nothing
  // while it is null.
  RoomServiceManager::Create(engine);
  if (Instance) return *Instance;
  eng::Object& object = engine.CreateObject(kObjectName);
  // The object outlives scene changes, so a request sent in one scene can still be answered after
  // the next one has loaded.
  engine.DontDestroyOnLoad(object);
  return object.AddComponent<RPCController>();
}

RPCController::RPCController() = default;

RPCController::~RPCController() {
  // The handlers given to the manager capture `this`, so they have to be detached before the
  // object is gone. After OnDestroy both flags are already false and this call does nothing more.
  Unsubscribe();
  // A second controller must not clear the pointer to the one in charge, hence the comparison.
  if (Instance == this) Instance = nullptr;
}

void RPCController::Awake() {
  if (Instance && Instance != this) eng::log::Warn("a second RPCController was made; the first one stays in charge");
  else Instance = this;
}

// Attaches the answer handler, which stays in place until Unsubscribe. Disabling the component
// does not detach it, unlike the push handler, so answers to requests already sent can still come
// in.
void RPCController::Start() {
  RoomServiceManager* manager = RoomServiceManager::Instance;
  if (!manager) {
    eng::log::Warn("RPCController: no room service wrapper to take web RPC answers from");
    return;
  }
  manager->AttachRpc([this](const std::string& text) { WebRpcResponse(text); });
  // Remembered so that Unsubscribe releases the handler only if this object attached one; the
  // early return above leaves it unset.
  rpcAttached_ = true;
}

void RPCController::OnEnable() {
  RoomServiceManager* manager = RoomServiceManager::Instance;
  if (!manager) return;
  // The first argument is ignored: every push message is handled alike, by its content.
  manager->AttachPush([this](const std::string&, const nlohmann::json& data) { OnMessageReceived(data); });
  pushAttached_ = true;
}

void RPCController::OnDisable() {
  if (pushAttached_ && RoomServiceManager::Instance) RoomServiceManager::Instance->DetachPush();
  // Reset even when the manager no longer exists, so that a later Unsubscribe does not try to
  // detach again.
  pushAttached_ = false;
}

void RPCController::OnDestroy() {
  Unsubscribe();
  if (Instance == this) Instance = nullptr;
}

// Can be called repeatedly: each handler is detached only while its flag is set, and both flags
// are cleared at the end. When the manager has gone first, only the flags change.
void RPCController::Unsubscribe() {
  RoomServiceManager* manager = RoomServiceManager::Instance;
  if (manager && pushAttached_) manager->DetachPush();
  if (manager && rpcAttached_) manager->DetachRpc();
  pushAttached_ = rpcAttached_ = false;
}

// --- requests ------------------------------------------------------------------------------

bool RPCController::WebRPC(const std::string& rpcName, const ordered_json& data, int actionCode) {
  // The method name travels twice, as the name of the RPC and inside the envelope. With the data
  // {"UserId":"7"} and action code 0, the envelope holds the name as Method, 0 as ActionCode and
  // that object as Data.
  RpcRequestModel request;
  request.Method = rpcName;
  request.ActionCode = actionCode;
  request.Data = data;
  RoomServiceManager* manager = RoomServiceManager::Instance;
  if (!manager || !manager->Client().IsConnectedAndReady()) {
    // Nothing answers a request that never left, so its callback will not run.
    eng::log::Warn("web RPC '{}' dropped: the room service is not connected", rpcName);
    return false;
  }
  // The request may carry a password: only its name goes to the log.
  eng::log::Info("web RPC '{}' sent", rpcName);
  // The result concerns the sending only; what the server decides arrives later through
  // WebRpcResponse.
  return manager->Client().WebRpc(rpcName, JsonText(request.ToJson()));
}

// Drops the result of WebRPC, so the request methods built on it cannot tell their caller that
// nothing was sent; the log is the only sign.
void RPCController::Send(const std::string& rpcName, const StringTable& data) {
  WebRPC(rpcName, ::ToJson(data), 0);
}

void RPCController::SendWithoutData(const std::string& rpcName) {
  WebRPC(rpcName, "", 0);
}

// The callback is stored before sending, so it is in place however soon the answer comes. The
// other requests with a callback follow the same order. If two sign-ins overlap, both answers go
// to the second callback.
void RPCController::Login(const StringTable& data, Callback<UserProfile> cb) {
  loginCallback_ = std::move(cb);
  Send(Constants::CREATE_USER_PROFILE, data);
}

void RPCController::UpdateUserDataOnLobbyLoad(const StringTable& data, Callback<UpdatePlayerProfile> cb) {
  userDataCallback_ = std::move(cb);
  Send(Constants::GET_USER_DATA, data);
}

void RPCController::GetCountryList(const StringTable& data, Callback<std::vector<CountryData>> cb) {
  countryListCallback_ = std::move(cb);
  Send(Constants::GET_COUNTRY_LIST, data);
}

void RPCController::GetCountryUpdate(const StringTable& data, Callback<CountryData> cb) {
  countryUpdateCallback_ = std::move(cb);
  Send(Constants::GET_COUNTRY_UPDATE, data);
}

// Sends the same request as GetCountryUpdate and shares its callback member, so whichever of the
// two is called later receives the answers of both.
void RPCController::GetProfileUpdate(const StringTable& data, Callback<CountryData> cb) {
  GetCountryUpdate(data, std::move(cb));
}

void RPCController::GetProfileData(Callback<std::vector<ProfilePicData>> cb) {
  avatarImagesCallback_ = std::move(cb);
  SendWithoutData(Constants::GET_AVATAR_IMAGES);
}

void RPCController::GetUpdateData(const StringTable& data, Callback<UpdateProfilePicNameData> cb) {
  updateUserDataCallback_ = std::move(cb);
  Send(Constants::UPDATE_USER_DATA, data);
}

void RPCController::GetVideoBonusGold(Callback<VideoBonusGoldData> cb) {
  videoBonusGoldCallback_ = std::move(cb);
  SendWithoutData(Constants::VIDEO_BONUS_GOLD);
}

void RPCController::GetFacebookFriendList(const StringTable& data, Callback<std::vector<FreindListResponseData>> cb) {
  friendListCallback_ = std::move(cb);
  Send(Constants::GET_FACEBOOK_FRIEND_LIST, data);
}

void RPCController::GetBuddyList(const StringTable& data, Callback<std::vector<BuddyListResponseData>> cb) {
  buddyListCallback_ = std::move(cb);
  Send(Constants::BUDDY_LIST, data);
}

void RPCController::GetBuddyPlayerDetails(const StringTable& data, Callback<PlayerDetailsGamePlay> cb) {
  buddyPlayerDetailsCallback_ = std::move(cb);
  Send(Constants::BUDDY_PLAYER_DETAILS, data);
}

void RPCController::AddBuddy(const StringTable& data, Callback<BuddyRemoveResult> cb) {
  addBuddyCallback_ = std::move(cb);
  Send(Constants::ADD_BUDDY, data);
}

void RPCController::RemoveBuddy(const StringTable& data, Callback<BuddyRemoveResult> cb) {
  removeBuddyCallback_ = std::move(cb);
  Send(Constants::REMOVE_BUDDY, data);
}

void RPCController::GetChallenegeFriend(const StringTable& data, Callback<ChallengeFreind> cb) {
  challengeFriendCallback_ = std::move(cb);
  Send(Constants::GET_CHALLANGE_FRIEND, data);
}

void RPCController::GetBetList(Callback<std::vector<GameBetList>> cb) {
  betListCallback_ = std::move(cb);
  // The caller passes no table: the game variation and lobby are whatever Constants holds at the
  // moment of the call, so both have to be chosen before.
  Send(Constants::BET_LIST, {{"GameVariation", Constants::GameMode}, {"LobbyName", Constants::GameType}});
}

void RPCController::GetRedeemRefferCode(const StringTable& data, Callback<ReferalStatus> cb) {
  redeemRefferCodeCallback_ = std::move(cb);
  Send(Constants::REDEEM_REFFER_CODE, data);
}

void RPCController::GetLeaguePlayers(Callback<std::vector<LeaguePlayersListData>> cb) {
  leaguePlayersCallback_ = std::move(cb);
  SendWithoutData(Constants::GET_LEAGUE_PLAYERS);
}

void RPCController::GetRedeemVideoBonus(const StringTable& data, Callback<ReedemVideoBonusData> cb) {
  redeemVideoBonusCallback_ = std::move(cb);
  Send(Constants::GET_REDEEM_VIDEO_BONUS, data);
}

void RPCController::TeamUpRoom(const StringTable& data, Callback<TeamUpData> cb) {
  teamUpRoomCallback_ = std::move(cb);
  Send(Constants::TEAM_UP_ROOM, data);
}

void RPCController::TeamUpPresence(const StringTable& data, Callback<TeamUpData> cb) {
  teamUpPresenceCallback_ = std::move(cb);
  Send(Constants::TEAM_UP_PRESENCE, data);
}

void RPCController::GoldWithdrawRequest(const StringTable& data, Callback<WithdrawalResponseModelData> cb) {
  goldWithdrawalCallback_ = std::move(cb);
  Send(Constants::GOLD_WITHDRAWAL_REQUEST, data);
}

// Takes no callback. The answer goes to OnGetRoomNameAnswer, which rejoins the named room through
// GameControllerRejoin or winds up the play scene.
void RPCController::PresentRoomNameRequest(const StringTable& data) {
  Send(Constants::GET_ROOM_NAME, data);
}

// Has no callback to offer because Dispatch has no branch for this answer; the same holds for
// ChangePassword. A caller has to carry on without a confirmation.
void RPCController::LogoutUser(const StringTable& data) {
  Send(Constants::LOGOUT, data);
}

void RPCController::ChangePassword(const StringTable& data) {
  Send(Constants::CHANGE_PASSWORD, data);
}

// The answer goes to OnGetAgentNumberAnswer, which opens the link it contains, so calling this may
// take the user out of the game.
void RPCController::RPC_GetAgentNumber() {
  Send(Constants::GET_AGENT_NUMBER, {{"UserId", Preferences::GetUserId()}});
}

// --- request tables ------------------------------------------------------------------------

RPCController::StringTable RPCController::LoginRequest(const std::string& registerType, const std::string& deviceId,
                                                       const std::string& deviceType, const std::string& latitude,
                                                       const std::string& longitude, const std::string& emailid,
                                                       const std::string& password, const std::string& devicetoken) {
  // The password goes under a key that IsPasswordKey knows, so it is masked should the server
  // quote this table in an answer.
  return {{"registerType", registerType}, {"deviceId", deviceId}, {"deviceType", deviceType},
          {"latitude", latitude},         {"longitude", longitude}, {"emailid", emailid},
          {"password", password},         {"devicetoken", devicetoken}};
}

RPCController::StringTable RPCController::GetUserDataRequest(const std::string& userId, const std::string& deviceId) {
  return {{"UserId", userId}, {"DeviceId", deviceId}};
}

RPCController::StringTable RPCController::CountryUpdateRequest(const std::string& countryId, const std::string& userId) {
  return {{"CountryID", countryId}, {"UserId", userId}};
}

RPCController::StringTable RPCController::UpdateUserDataRequest(const std::string& imageUrl,
                                                                const std::string& userName,
                                                                const std::string& userId) {
  return {{"imageUrl", imageUrl}, {"UserName", userName}, {"UserId", userId}};
}

RPCController::StringTable RPCController::FacebookFriendListRequest(const std::string& userId) {
  // The spelling of the user key differs between tables: "userId" here, "UserId" in
  // BuddyListRequest and "UserID" in BuddyPlayerDetailsRequest. JSON treats these as different
  // keys, so do not copy one table's spelling into another.
  return {{"userId", userId}};
}

RPCController::StringTable RPCController::BuddyListRequest(const std::string& userId) {
  return {{"UserId", userId}};
}

RPCController::StringTable RPCController::BuddyPlayerDetailsRequest(const std::string& userId,
                                                                    const std::string& buddyId) {
  return {{"TableName", ""}, {"UserID", userId}, {"BuddyID", buddyId}};
}

RPCController::StringTable RPCController::ChallengeFriendRequest(const std::string& tableCode,
                                                                 const std::string& betAmt,
                                                                 const std::string& userId,
                                                                 const std::string& fromUserId) {
  return {{"TableCode", tableCode}, {"BetAmt", betAmt}, {"UserId", userId}, {"FromUserId", fromUserId}};
}

RPCController::StringTable RPCController::TeamUpCreateRequest(const std::string& gameVariation,
                                                              const std::string& bet, const std::string& userId) {
  // Differs from TeamUpJoinRequest in its playerAction, "play" instead of "join", and names the
  // lobby and variation where the join table gives a share code.
  return {{"lobby", Constants::GAMETYPE_TEAM_UP},
          {"gameVariation", gameVariation},
          {"bet", bet},
          {"playerAction", "play"},
          {"userId", userId}};
}

RPCController::StringTable RPCController::TeamUpJoinRequest(const std::string& bet, const std::string& shareCode,
                                                            const std::string& userId) {
  return {{"bet", bet}, {"playerAction", "join"}, {"shareCode", shareCode}, {"userId", userId}};
}

RPCController::StringTable RPCController::LogoutRequest(const std::string& userId) {
  return {{"UserId", userId}};
}

RPCController::StringTable RPCController::ChangePasswordRequest(const std::string& currentPassword,
                                                                const std::string& newPassword,
                                                                const std::string& userId) {
  // In lower case both password keys are on the list of IsPasswordKey; renaming one here means
  // changing that list too.
  return {{"CurrentPassword", currentPassword}, {"NewPassword", newPassword}, {"UserId", userId}};
}

// --- answers -------------------------------------------------------------------------------

void RPCController::WebRpcResponse(const std::string& responseJson) {
  if (responseJson.empty()) return;
  auto answer = RpcResponseModel::FromJsonText(responseJson);
  if (!answer) {
    // Its text may hold anything, a password included: only its size is logged.
    eng::log::Warn("web RPC answer dropped: {} bytes that are not a JSON object", responseJson.size());
    return;
  }
  ordered_json message = answer->Message;  // a message may quote a request, passwords and all
  // The message was wrapped in a JSON value because Mask works on JSON. Mask turns a string only
  // into another string, so reading it back as one below cannot fail.
  Mask(message);
  eng::log::Info("Got_Response: {} data: {} rpcModel: {}", answer->Method, MaskedForLog(answer->Data),
                 message.get<std::string>());
  // Lower-casing makes the server's capitals irrelevant: "GetUserData" and "getuserdata" reach the
  // same branch. The handlers get the unmasked answer.
  Dispatch(Lowered(answer->Method), *answer);
}

// Compares the lower-cased name with the Constants one by one. A constant containing a capital
// letter could never match here, so a new method name must be written in lower case there. Most
// branches go straight to DeliverModel or DeliverList; answers that need more than a callback have
// a handler of their own.
void RPCController::Dispatch(const std::string& method, const RpcResponseModel& a) {
  using namespace Constants;
  // Points into `method`, so it is valid only during this call; it is used for the warnings.
  const char* m = method.c_str();
  if (method == CREATE_USER_PROFILE) OnCreateUserProfileAnswer(a);
  else if (method == GET_USER_DATA) OnGetUserDataAnswer(a);
  else if (method == GET_COUNTRY_LIST) DeliverList(a, countryListCallback_, m);
  else if (method == GET_COUNTRY_UPDATE) DeliverModel(a, countryUpdateCallback_, m);
  else if (method == GET_AVATAR_IMAGES) DeliverList(a, avatarImagesCallback_, m);
  else if (method == UPDATE_USER_DATA) DeliverModel(a, updateUserDataCallback_, m);
  else if (method == VIDEO_BONUS_GOLD) DeliverModel(a, videoBonusGoldCallback_, m);
  else if (method == GET_FACEBOOK_FRIEND_LIST) {
    // For the two friend lists a null Data ends here quietly: the callback does not run, and the
    // list reader is not tried. A screen waiting for the list gets no call in that case.
    if (!a.Data.is_null()) DeliverList(a, friendListCallback_, m);
  } else if (method == BUDDY_LIST) {
    if (!a.Data.is_null()) DeliverList(a, buddyListCallback_, m);
  } else if (method == BUDDY_PLAYER_DETAILS) DeliverModel(a, buddyPlayerDetailsCallback_, m);
  else if (method == ADD_BUDDY) DeliverModel(a, addBuddyCallback_, m);
  else if (method == REMOVE_BUDDY) DeliverModel(a, removeBuddyCallback_, m);
  else if (method == GET_CHALLANGE_FRIEND) DeliverModel(a, challengeFriendCallback_, m);
  else if (method == BET_LIST) DeliverList(a, betListCallback_, m);
  else if (method == REDEEM_REFFER_CODE) DeliverModel(a, redeemRefferCodeCallback_, m);
  else if (method == GET_LEAGUE_PLAYERS) DeliverList(a, leaguePlayersCallback_, m);
  else if (method == GET_REDEEM_VIDEO_BONUS) DeliverModel(a, redeemVideoBonusCallback_, m);
  else if (method == TEAM_UP_ROOM) DeliverModel(a, teamUpRoomCallback_, m);
  else if (method == TEAM_UP_PRESENCE) DeliverModel(a, teamUpPresenceCallback_, m);
  else if (method == GOLD_WITHDRAWAL_REQUEST) DeliverModel(a, goldWithdrawalCallback_, m);
  else if (method == GET_ROOM_NAME) OnGetRoomNameAnswer(a);
  else if (method == GET_AGENT_NUMBER) OnGetAgentNumberAnswer(a);
  // logout, changepassword and every other method: no answer is handled.
}

// Unlike the answers handled by DeliverModel, a refusal is shown to the user here. On success the
// profile goes to the callback given to Login.
void RPCController::OnCreateUserProfileAnswer(const RpcResponseModel& a) {
  if (!a.Status) {
    // LoginScript is null while no login scene is set. The message is passed on unchanged because
    // the login scene recognises known refusals by their exact text.
    if (LoginScript) LoginScript->ShowMessagePopup(a.Message);
    else eng::log::Warn("sign-in refused ({}) with no login scene to show it", a.Message);
    return;
  }
  auto profile = UserProfile::FromJson(a.Data);
  if (!profile) {
    eng::log::Warn("web RPC answer 'createuserprofile': Data is not a profile; ignored");
    return;
  }
  Call(loginCallback_, *profile);
}

// A refusal can mean that the session is over, which is why this answer does not use DeliverModel.
// In that case the callback does not run and the login scene is loaded instead.
void RPCController::OnGetUserDataAnswer(const RpcResponseModel& a) {
  if (a.Status) {
    auto update = UpdatePlayerProfile::FromJson(a.Data);
    if (!update) {
      eng::log::Warn("web RPC answer 'getuserdata': Data is not a profile refresh; ignored");
      return;
    }
    Call(userDataCallback_, *update);
    return;
  }
  // The comparison is exact, capital included; a refusal with any other message is dropped without
  // a log line.
  if (a.Message != "Logout") return;
  // The account signed in on another device: back to the login scene, which tells the user.
  eng::Prefs().SetString(LogoutMessageKey, OtherDeviceLogoutText);
  // The text was stored before this call so that it is already there when the login scene starts
  // and looks for it.
  LoadSceneInBackground(Constants::Scene_LoginScene);
}

// Three outcomes follow a successful answer: a room name leads to a rejoin, no name in a local
// game only hides the loader, and no name in any other game goes to the lobby.
void RPCController::OnGetRoomNameAnswer(const RpcResponseModel& a) {
  if (!a.Status) return;
  auto present = ReadRpcModel<PresentRoomName>(a.Data);
  if (!present) {
    eng::log::Warn("web RPC answer 'getroomname': Data is not a room name; ignored");
    return;
  }
  if (!present->RoomName.empty()) {
    if (GameControllerRejoin) {
      // Runs a copy, as Call does, because the rejoin may replace or clear GameControllerRejoin
      // while it is running.
      auto rejoin = GameControllerRejoin;
      rejoin(*present);
    } else {
      eng::log::Warn("room '{}' to rejoin, but no play scene takes it", present->RoomName);
    }
    return;
  }
  // The instance is null outside the play scene, where there is nothing to wind up.
  GameController* game = GameController::instance;
  if (!game) {
    eng::log::Info("no room to rejoin, and no play scene to leave");
    return;
  }
  // A local game does not depend on a server room, so play goes on and only the loader panel, if
  // there is one, has to go.
  if (Constants::GamePlay == Constants::GamePlay_Local) {
    if (game->LoaderPanel) game->LoaderPanel->SetActive(false);
  } else {
    game->Lobby();
  }
}

void RPCController::OnGetAgentNumberAnswer(const RpcResponseModel& a) {
  // The link is opened whatever Status says.
  GetAgentNumber agent;
  // When Data is not an object, both fields keep their defaults and the method ends at the
  // missing-link warning below.
  if (a.Data.is_object()) {
    JsonFieldReader r(a.Data);
    r.Read("UserId", agent.UserId);
    r.Read("WhatsappLink", agent.WhatsappLink);
  }
  if (agent.WhatsappLink.empty()) {
    eng::log::Warn("web RPC answer 'getagentnumber' carries no link");
    return;
  }
  // The opener takes only http, https and mailto addresses, so a link from the server cannot
  // start anything else on this device.
  if (!eng::OpenUrl(agent.WhatsappLink)) eng::log::Warn("the agent's chat link could not be opened");
}

// A push carries its envelope as text inside the "jsondata" field, so it is parsed a second time
// here. Neither Status nor Method is looked at: any push with a readable envelope sends the user
// to the login scene.
void RPCController::OnMessageReceived(const nlohmann::json& data) {
  const auto entry = data.is_object() ? data.find("jsondata") : data.end();
  // The order of the tests matters: `entry` may be dereferenced only after it is known not to be
  // the end iterator.
  if (!data.is_object() || entry == data.end() || !entry->is_string()) {
    eng::log::Warn("push message without a \"jsondata\" text; ignored");
    return;
  }
  auto envelope = RpcResponseModel::FromJsonText(entry->get<std::string>());
  if (!envelope) {
    eng::log::Warn("push message whose \"jsondata\" is not an answer envelope; ignored");
    return;
  }
  const auto msg = ReadRpcModel<ModelSocialProfile::PushNotificationMsg>(envelope->Data);
  // When Data cannot be read, an empty text is stored, which overwrites an earlier notice so that
  // the login scene does not show a stale one. The scene change happens either way.
  eng::Prefs().SetString(LogoutMessageKey, msg ? msg->Msg : std::string());
  LoadSceneInBackground(Constants::Scene_LoginScene);
}

// Both callers have already stored the logout message. If the scene is not registered, the user
// stays where they are and the stored message remains in the preferences.
void RPCController::LoadSceneInBackground(const std::string& scene) {
  eng::SceneManager& scenes = engine().scenes();
  if (!scenes.Has(scene)) {
    eng::log::Warn("the scene {} is not registered; staying in {}", scene, eng::ActiveSceneName());
    return;
  }
  scenes.LoadSceneAsync(scene);
}
