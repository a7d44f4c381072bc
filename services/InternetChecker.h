// Whether the network is there, and the connection check run before sign-in and other online
// actions: the reference page is downloaded, and the check answers "good" when it came within
// the time limit and "slow" when the limit ran out first, whether the download succeeded or not
// (the check measures the connection, not the page).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"

namespace eng::net {
class HttpClient;
}

class InternetChecker : public eng::Behaviour {
 public:
  using Outcome = std::function<void(std::string)>;

  // The page the check downloads, a setting: the client points it at its server's health page
  // once it knows the server; until then a well-known public page.
  static inline std::string ReferencePageUrl = "https://www.google.com/";
  // How long the check waits before it calls the connection slow.
  static inline double SlowAfterSeconds = 10.0;

  Outcome IsConnectionGood;
  Outcome IsConnectionSlow;

  InternetChecker();
  ~InternetChecker() override;
  void OnDestroy() override;

  // The device reports a network it could use.
  static bool CheckInternet();

  // Starts the check; a check already running is replaced (its outcome is not called).
  void CheckConnectionSpeed(Outcome good, Outcome slow);

 private:
  eng::Sequence RunCheck(std::shared_ptr<bool> finished, unsigned generation);

  std::unique_ptr<eng::net::HttpClient> http_;
  unsigned generation_ = 0;
};
