#include "server/net/AsioStrand.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>

namespace server {
namespace {

// The timer keeps itself alive through its pending wait; Cancel() both marks it (so a wait
// that already completed does nothing) and frees the wait early on the strand.
class AsioTimer : public TimerHandle, public std::enable_shared_from_this<AsioTimer> {
 public:
  explicit AsioTimer(const StrandExecutor& executor) : timer_(executor) {}

  void Start(std::chrono::milliseconds delay, std::function<void()> work) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this(), work = std::move(work)](const boost::system::error_code& ec) {
      if (!ec && !self->cancelled_.load(std::memory_order_acquire)) work();
    });
  }

  void Cancel() override {
    if (cancelled_.exchange(true)) return;
    boost::asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  boost::asio::steady_timer timer_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

void AsioStrand::Post(std::function<void()> work) { boost::asio::post(executor_, std::move(work)); }

std::shared_ptr<TimerHandle> AsioStrand::After(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<AsioTimer>(executor_);
  timer->Start(delay, std::move(work));
  return timer;
}

}  // namespace server
