/*
 * Runs the connection check as a race between a download and a clock. Both HTTP callbacks set one
 * flag, and a sequence waits for that flag or the deadline, then calls the matching outcome if it
 * is set. Each new check raises the generation, so an older sequence that wakes later ends
 * silently.
 */
#include "services/InternetChecker.h"

#include <utility>

#include "engine/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/NetLoop.h"
#include "engine/net/NetworkReachability.h"

InternetChecker::InternetChecker() = default;
InternetChecker::~InternetChecker() = default;

void InternetChecker::OnDestroy() { http_.reset(); }

bool InternetChecker::CheckInternet() { return eng::net::IsNetworkReachable(); }

void InternetChecker::CheckConnectionSpeed(Outcome good, Outcome slow) {
  IsConnectionGood = std::move(good);
  IsConnectionSlow = std::move(slow);
  if (!http_) http_ = std::make_unique<eng::net::HttpClient>(eng::net::NetLoop::Of(engine()).context());
  http_->CancelAll();
  // Each check has its own flag, kept alive by its callbacks and its sequence, so a late answer to
  // an older check cannot end a newer one.
  auto finished = std::make_shared<bool>(false);
  eng::net::HttpCallbacks done;
  done.onSuccess = [finished](const eng::net::HttpResponse&) { *finished = true; };
  done.onFailure = [finished](const eng::net::HttpFailure& failure) {
    eng::log::Info("connection check: the reference page did not load (" + failure.reason + ")");
    *finished = true;
  };
  http_->Get(ReferencePageUrl, {}, std::move(done));
  StartSequence(RunCheck(std::move(finished), ++generation_));
}

eng::Sequence InternetChecker::RunCheck(std::shared_ptr<bool> finished, unsigned generation) {
  const double until = engine().time().unscaledTime + SlowAfterSeconds;
  co_await eng::Until([&] { return *finished || engine().time().unscaledTime >= until; });
  if (generation != generation_) co_return;  // a newer check took over
  // The flag is tested before the clock is blamed: a download that ended by the frame the limit
  // passed still counts as good.
  if (*finished) {
    if (IsConnectionGood) IsConnectionGood("Connection Speed Good!");
  } else {
    http_->CancelAll();
    if (IsConnectionSlow) IsConnectionSlow("Connection Speed Slow!");
  }
}
