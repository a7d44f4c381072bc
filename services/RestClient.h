// The game's client of the HTTP API: guest registration, the stake deduction when an online
// match starts, and the start-up queries for notices, maintenance and the app version. Each
// request hands its answer body to the success callback, or the error text (no network, an
// unreachable host, an HTTP error status, the time limit) to the failure callback: exactly one
// of them, once, on the main thread. The body is not read here; each caller reads its own
// answer model and its "success" field.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/UserProfile.h"
#include "engine/Component.h"

namespace eng::net {
class HttpClient;
}

class RestClient : public eng::Behaviour {
 public:
  using Callback = std::function<void(std::string)>;

  // The first RestClient that starts; a later one does not replace it.
  static inline RestClient* Instance = nullptr;

  // The session token of the room service's connection, sent with every request that changes
  // anything (as "Authorization: Bearer <token>"), so the server acts for the signed-in user
  // and not for whoever a form names. The online layer sets it; empty: no header.
  static inline std::function<std::string()> SessionToken;

  RestClient();
  ~RestClient() override;

  void Awake() override;
  void OnDestroy() override;

  // POST manage-user: the profile's fields, "registerType" being Constants::User_Type.
  void RegisterOrUpdateUser(const ModelSocialProfile::UserProfile& fbUserProfile, Callback Success, Callback Failure);
  // POST game-bet-deduct: the stored profile's user, the current stake and variant, the lobby
  // (game type) and the room.
  void SendUserBetData(Callback Success, Callback Failure, const std::string& GameLobby, const std::string& GameRoom);
  // GET maintenance, Activemaintenance and appversion. The model arguments of the original
  // interface are not sent, so they are not taken.
  void GetMessageNotificationData(Callback Success, Callback Failure);
  void GetMaintenanceStatus(Callback Success, Callback Failure);
  void CheckAppVersion(Callback Success, Callback Failure);

  // Requests still waiting for their answer.
  size_t InFlight() const;

 private:
  eng::net::HttpClient& Http();

  std::unique_ptr<eng::net::HttpClient> http_;
};
