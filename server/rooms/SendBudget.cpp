#include "server/rooms/SendBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace server {

SendBudget::Account::Account(std::shared_ptr<SendBudget> budget, std::function<void()> cutOff)
    : budget_(std::move(budget)), cutOff_(std::move(cutOff)) {}

SendBudget::Account::~Account() {
  std::lock_guard lock(budget_->mutex_);
  budget_->accounts_.erase(this);
  budget_->total_.fetch_sub(queued_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void SendBudget::Account::Grow(size_t bytes) {
  queued_.fetch_add(bytes, std::memory_order_relaxed);
  if (budget_->total_.fetch_add(bytes, std::memory_order_relaxed) + bytes > budget_->limit_) budget_->Trim();
}

void SendBudget::Account::Shrink(size_t bytes) {
  queued_.fetch_sub(bytes, std::memory_order_relaxed);
  budget_->total_.fetch_sub(bytes, std::memory_order_relaxed);
}

std::unique_ptr<SendBudget::Account> SendBudget::Open(std::function<void()> cutOff) {
  auto account = std::make_unique<Account>(shared_from_this(), std::move(cutOff));
  std::lock_guard lock(mutex_);
  accounts_.insert(account.get());
  return account;
}

// Runs only when the budget is exceeded, which a healthy server never sees: the scan of every
// account under the mutex is the price of an emergency, not of a delivery.
void SendBudget::Trim() {
  std::lock_guard lock(mutex_);
  const size_t total = total_.load(std::memory_order_relaxed);
  if (total <= limit_) return;  // another thread's trim got there first
  const size_t target = limit_ - limit_ / 8;
  std::vector<std::pair<size_t, Account*>> queues;
  queues.reserve(accounts_.size());
  size_t going = 0;  // queues cut before that are still being dropped
  for (Account* account : accounts_) {
    const size_t queued = account->Queued();
    if (account->cut_)
      going += queued;
    else if (queued > 0)
      queues.emplace_back(queued, account);
  }
  if (total - std::min(total, going) <= target) return;
  size_t need = total - going - target;
  std::sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [queued, account] : queues) {
    account->cut_ = true;
    account->cutOff_();
    if (queued >= need) break;
    need -= queued;
  }
}

}  // namespace server
