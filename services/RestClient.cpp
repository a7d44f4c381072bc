/*
 * Turns each API call into one HTTP request on a client created at first use. The two POSTs build
 * a form from the profile or from stored settings and carry the session token when there is one,
 * while the three GETs send no extra headers. Deliver adapts the caller's two callbacks to those
 * of the HTTP client, and OnDestroy drops the client together with its requests.
 */
#include "services/RestClient.h"

#include <utility>

#include "common/Constants.h"
#include "common/Preferences.h"
#include "engine/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/NetLoop.h"

namespace {

// Either callback may be empty: the answer or error is then dropped. Success receives the body
// only, so the HTTP status and headers do not reach the caller.
eng::net::HttpCallbacks Deliver(RestClient::Callback success, RestClient::Callback failure) {
  eng::net::HttpCallbacks callbacks;
  callbacks.onSuccess = [success = std::move(success)](const eng::net::HttpResponse& response) {
    if (success) success(response.body);
  };
  callbacks.onFailure = [failure = std::move(failure)](const eng::net::HttpFailure& error) {
    if (failure) failure(error.reason);
  };
  return callbacks;
}

// Requests that change something on the server say who asks with the connection's token.
eng::net::HttpHeaders ChangeHeaders() {
  eng::net::HttpHeaders headers;
  // The token is asked for at each request, so a new one takes effect on the next POST. A function
  // that is not set and an empty token both mean no header.
  if (RestClient::SessionToken) {
    const std::string token = RestClient::SessionToken();
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  }
  return headers;
}

}  // namespace

RestClient::RestClient() = default;
RestClient::~RestClient() = default;

void RestClient::Awake() {
  if (Instance == nullptr) Instance = this;
}

void RestClient::OnDestroy() {
  // Requests in flight end without a callback: their askers go with this object.
  http_.reset();
  // A second RestClient that goes away must not clear the pointer to the first, which is still in
  // use.
  if (Instance == this) Instance = nullptr;
}

eng::net::HttpClient& RestClient::Http() {
  // Built on demand, so an object that sends nothing never makes a client.
  if (!http_) http_ = std::make_unique<eng::net::HttpClient>(eng::net::NetLoop::Of(engine()).context());
  return *http_;
}

// Reads http_ directly, since going through Http() would create a client just to count zero
// requests.
size_t RestClient::InFlight() const { return http_ ? http_->InFlight() : 0; }

void RestClient::RegisterOrUpdateUser(const ModelSocialProfile::UserProfile& p, Callback Success, Callback Failure) {
  const eng::net::HttpFormFields fields = {
      {"facebookid", p.facebookid}, {"countryName", p.countryName}, {"countryFlag", p.countryFlag},
      {"emailId", p.emailId},       {"photo", p.photo},             {"countryId", p.countryId},
      {"userName", p.userName},     {"registerType", Constants::User_Type},
      {"deviceId", p.deviceId},     {"deviceType", p.deviceType},   {"devicetoken", p.devicetoken},
      {"latitude", p.latitude},     {"longitude", p.longitude},     {"fbFriends", p.fbFriends}};
  Http().PostForm(Constants::MANAGE_USER_USER, fields, ChangeHeaders(), Deliver(std::move(Success), std::move(Failure)));
}

void RestClient::SendUserBetData(Callback Success, Callback Failure, const std::string& GameLobby,
                                 const std::string& GameRoom) {
  // The stake and variant are read from Constants at the moment of the call, so they must already
  // be those of the match being started.
  const eng::net::HttpFormFields fields = {{"userId", Preferences::GetUserId()},
                                           {"bet", std::to_string(Constants::UserBetAmount)},
                                           {"gameVariation", Constants::GameMode},
                                           {"gameLobby", GameLobby},
                                           {"gameRoom", GameRoom},
                                           {"winningBet", "0"}};
  Http().PostForm(Constants::GAME_BET_DETECT, fields, ChangeHeaders(), Deliver(std::move(Success), std::move(Failure)));
}

void RestClient::GetMessageNotificationData(Callback Success, Callback Failure) {
  Http().Get(Constants::SEND_REQUEST_FOR_MAINTENANCE, {}, Deliver(std::move(Success), std::move(Failure)));
}

void RestClient::GetMaintenanceStatus(Callback Success, Callback Failure) {
  Http().Get(Constants::SEND_REQUEST_FOR_ACTIVE_MAINTENANCE, {}, Deliver(std::move(Success), std::move(Failure)));
}

void RestClient::CheckAppVersion(Callback Success, Callback Failure) {
  Http().Get(Constants::SEND_REQUEST_FOR_CHECK_VERSION, {}, Deliver(std::move(Success), std::move(Failure)));
}
