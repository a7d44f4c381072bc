#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace server {

// The server-wide budget for output that is queued but not yet sent. Every connection keeps an
// account of its unsent bytes; when all of them together pass the budget, the largest queues are
// cut off until the total is back under seven eighths of it. A reader that keeps up holds
// almost nothing queued, so the largest queues are the slowest readers, and cutting them is what
// keeps one crowd of clients that stop reading from taking the server's memory.
class SendBudget : public std::enable_shared_from_this<SendBudget> {
 public:
  // One connection's share. Grow and Shrink may be called from any thread; the cut-off call is
  // made at most once, from whichever thread found the budget exceeded, and must only hand the
  // work on (post it to the connection's strand), never do it there.
  class Account {
   public:
    Account(std::shared_ptr<SendBudget> budget, std::function<void()> cutOff);
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    void Grow(size_t bytes);
    void Shrink(size_t bytes);
    size_t Queued() const { return queued_.load(std::memory_order_relaxed); }

   private:
    friend class SendBudget;
    // Shared: a connection's last handler may run after the service that made it has gone.
    std::shared_ptr<SendBudget> budget_;
    std::function<void()> cutOff_;
    std::atomic<size_t> queued_{0};
    bool cut_ = false;  // under the budget's mutex
  };

  explicit SendBudget(size_t limitBytes) : limit_(limitBytes) {}

  // Made through std::make_shared only (accounts share it).
  std::unique_ptr<Account> Open(std::function<void()> cutOff);
  size_t Limit() const { return limit_; }
  size_t Queued() const { return total_.load(std::memory_order_relaxed); }

 private:
  void Trim();

  const size_t limit_;
  std::atomic<size_t> total_{0};
  std::mutex mutex_;
  std::unordered_set<Account*> accounts_;
};

}  // namespace server
