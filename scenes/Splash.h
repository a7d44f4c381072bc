// The splash scene's controller: the spinning loader while the start-up checks run, the
// reachability warning, the push-notification token, and the way out when the servers cannot
// be reached: past ReachTimeLimitSeconds without anything to show, the splash says so and
// offers to retry the checks or to play offline (the guest's entry). An answer that comes
// later still goes on as the checks decide.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace eng {
class Button;
class Object;
class Text;
}  // namespace eng

class RestClient;

class Splash : public eng::Behaviour {
 public:
  // Longer than the start-up lets a reachable server take to answer, shorter than a player
  // waits before giving up on the app.
  static constexpr float ReachTimeLimitSeconds = 10.0f;
  static constexpr float LoaderDegreesPerSecond = 500.0f;

  static Splash* Instance;

  // --- fields (wired by the scene's builder) ---
  eng::Ref<eng::Object> ResponsePopup;
  eng::Ref<eng::Text> TextMessage;
  eng::Ref<eng::Button> ResponsePopupOk;
  eng::Ref<eng::Object> LoaderPanel;
  eng::Ref<eng::Object> LoaderImage;
  eng::Ref<RestClient> RClient;  // referenced, not called
  // The servers-unreachable panel and its two ways on.
  eng::Ref<eng::Object> UnreachablePanel;
  eng::Ref<eng::Button> ButtonRetry;
  eng::Ref<eng::Button> ButtonPlayOffline;

  ~Splash() override;

  // Keeps the latest push-notification registration token.
  void OnTokenReceived(const std::string& sender, const std::string& token);
  void ShowMessagePopup(const std::string& message);
  void LoadScene();  // the login scene

  // The unreachable panel's actions.
  void Retry();
  void PlayOffline();
  bool IsUnreachableShown() const;
  // Seconds the start-up has waited with nothing to show since the scene started or the last retry.
  float Waited() const { return waited_; }

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ShowUnreachable(bool on);
  float waited_ = 0;
  bool noticesRead_ = false;
};
