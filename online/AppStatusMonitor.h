// The start-up checks that decide when the splash scene gives way to the login scene (start-up
// notices, active maintenance, the app-version check), the position stored with a profile, and
// the lost-connection watch: while the room service wrapper waits for the device's network,
// a popup says so and the network is polled once a second until it is back.
//
// One persistent object for the rest of the run. Its delays run on the engine's scheduler
// (delayed calls of this behaviour), never by sleeping; the three queries go through the HTTP
// API client. The dialogs belong to the front end's dialog manager (IApplicationDialogManager).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/ApiAnswerModels.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Engine;
class Object;
}  // namespace eng

class RestClient;

class AppStatusMonitor : public eng::Behaviour {
 public:
  // The position stored with every sign-in and guest registration.
  static inline const std::string FixedLatitude = "26.9124";
  static inline const std::string FixedLongitude = "75.7873";
  // How long the version check lets the splash scene show before the login scene.
  static constexpr float LoginDelaySeconds = 2.8f;
  static constexpr float FirstInternetCheckSeconds = 0.5f;
  static constexpr float InternetCheckIntervalSeconds = 1.0f;
  // Objects under this tag belong to the lost connection and go when it is back.
  static inline const std::string InternetTag = "Internet";

  static AppStatusMonitor* Instance;

  // The monitor on its own persistent object "AppStatusMonitor" in `engine`, made on first use.
  static AppStatusMonitor& Create(eng::Engine& engine);

  AppStatusMonitor();
  ~AppStatusMonitor() override;

  // --- fields ---
  // Template of the lost-connection popup (a message popup); without one a plain text object
  // is made.
  eng::Ref<eng::Object> InternetConnectionLosePopup;
  // The HTTP API client; RestClient::Instance when not set.
  eng::Ref<RestClient> RClient;
  eng::Ref<eng::Object> popup;  // the lost-connection popup shown, or none
  bool IsNotificationEnable = false;
  int PopupCount = 0;
  bool IsMaintenanceEnable = false;
  std::function<void()> OnConnectedToInternet;
  // The app's own version and platform, as the version check compares them (the device's
  // facts unless set).
  std::string OwnVersion;
  std::string Platform;

  // --- start-up checks ---
  void MaintanaceMessage();
  void WebApiForNotificationCall();
  void Checkappversion();
  // The answers of the three queries (their failures do nothing: the splash scene stays).
  void OnMaintenanceAnswer(const std::string& body);
  void OnNotificationAnswer(const std::string& body);
  void OnVersionAnswer(const std::string& body);
  void ShowMessageNotification(const std::vector<ModelJson::MessageData>& data);
  void ShowMaintenacePopup(const std::vector<ModelJson::MessageData>& data);

  // Start-up queries sent and not yet answered or failed (what a retry waits for).
  int QueriesInFlight() const { return inFlight_; }
  // The version check went on: the login scene loads after LoginDelaySeconds.
  bool IsLoginLoadPending() const;
  // The player left the start-up (played offline): later answers of its queries are dropped
  // and a pending login load is cancelled, so nothing pulls the player out of where they went.
  void EndStartUp();
  bool IsStartUpOver() const { return startUpOver_; }

  // Stores the fixed position; always true.
  bool GetLatLong();

  // --- lost connection ---
  // Keeps `action` (replacing an earlier one) to run once the network is back; in the menu and
  // an online match shows the popup and starts polling the network.
  void OnDisconnectFromRoomService(std::function<void()> action);
  void CheckForInternet();
  void OnConnectedSuccessfully();
  void SceneLoad();  // the login scene

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  RestClient* Client();
  void ShowLostConnectionPopup();
  void LoadScene(const std::string& scene);
  // Sends one start-up query, counting it in flight until its answer or failure; the answer
  // is dropped once the start-up is over.
  void Query(void (RestClient::*send)(std::function<void(std::string)>, std::function<void(std::string)>),
             void (AppStatusMonitor::*onAnswer)(const std::string&), const char* what);

  int inFlight_ = 0;
  bool startUpOver_ = false;
};
