/*
 * Keeps a failure count per key in a hash map, beside a list of the same keys ordered by their
 * latest failure. A caller asks Wait before checking a password and then reports Failed or
 * Succeeded; the longer wait of account and address decides. Each entry holds the iterator of its
 * list node, so it can be moved or removed without a search. The public methods take the mutex,
 * and the private helpers rely on it being held.
 */
#include "server/auth/SignInThrottle.h"

#include <algorithm>

namespace server {

namespace {
// Accounts and addresses share one table; the prefix keeps an e-mail from naming an address.
std::string AccountKey(const std::string& account) { return "a:" + account; }
std::string AddressKey(const std::string& address) { return "i:" + address; }
}  // namespace

std::chrono::milliseconds SignInThrottle::Wait(const std::string& account, const std::string& address,
                                               Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::max(WaitFor(AccountKey(account), now), WaitFor(AddressKey(address), now));
}

void SignInThrottle::Failed(const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Count(AccountKey(account), now);
  Count(AddressKey(address), now);
}

void SignInThrottle::Succeeded(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(AccountKey(account));
  if (it != entries_.end()) Drop(it);
}

size_t SignInThrottle::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::chrono::milliseconds SignInThrottle::WaitFor(const std::string& key, Clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::chrono::milliseconds(0);
  if (now - it->second.last >= settings_.forgetAfter) {
    Drop(it);
    return std::chrono::milliseconds(0);
  }
  if (now >= it->second.until) return std::chrono::milliseconds(0);
  // Rounded up, because zero means go ahead: 0.4 ms left is reported as 1 ms.
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.until - now);
}

void SignInThrottle::Count(const std::string& key, Clock::time_point now) {
  auto it = entries_.find(key);
  if (it != entries_.end() && now - it->second.last >= settings_.forgetAfter) {
    Drop(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    // Room is made before the insert, so the table does not grow past the limit. The check for an
    // empty list ends the loop when maxEntries is 0.
    while (entries_.size() >= settings_.maxEntries && !byAge_.empty()) {
      auto oldest = entries_.find(byAge_.front());
      if (oldest == entries_.end())
        byAge_.pop_front();
      else
        Drop(oldest);
    }
    byAge_.push_back(key);
    // The key enters the list first because the entry stores the iterator of that node.
    it = entries_.emplace(key, Entry{0, now, now, std::prev(byAge_.end())}).first;
  } else {
    // splice relinks the node instead of copying it, so the stored iterator stays valid.
    byAge_.splice(byAge_.end(), byAge_, it->second.age);  // touched: youngest now
  }
  Entry& e = it->second;
  e.failures += 1;
  e.last = now;
  const int over = e.failures - settings_.freeFailures;
  if (over > 0) {
    // firstWait, doubled for every failure past the first waited one, up to the ceiling.
    auto wait = settings_.firstWait;
    // With the default settings the 6th failure waits 1 s, the 7th 2 s and the 15th 512 s; the
    // 16th would be 1024 s and is cut to 900 s. Stopping at the ceiling also keeps a long run of
    // failures from overflowing the wait.
    for (int i = 1; i < over && wait < settings_.longestWait; ++i) wait *= 2;
    e.until = now + std::min(wait, settings_.longestWait);
  }
}

void SignInThrottle::Drop(std::unordered_map<std::string, Entry>::iterator it) {
  if (it == entries_.end()) return;
  // The list node goes first, since its iterator lives in the map entry erased next.
  byAge_.erase(it->second.age);
  entries_.erase(it);
}

}  // namespace server
