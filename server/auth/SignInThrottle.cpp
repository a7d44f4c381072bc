#include "server/auth/SignInThrottle.h"

#include <algorithm>

namespace server {

namespace {
// Accounts and addresses share one table; the prefix keeps an e-mail from naming an address.
std::string AccountKey(const std::string& account) { return "a:" + account; }
std::string AddressKey(const std::string& address) { return "i:" + address; }
// A known source of one account: no address or e-mail holds a newline, so the parts never run
// into each other.
std::string DeviceKey(const std::string& account, const std::string& device) { return "d:" + account + "\n" + device; }
std::string KnownAddressKey(const std::string& account, const std::string& address) {
  return "s:" + account + "\n" + address;
}

bool Holds(const std::vector<std::string>& list, const std::string& value) {
  return !value.empty() && std::find(list.begin(), list.end(), value) != list.end();
}

void Remember(std::vector<std::string>& list, const std::string& value, size_t most) {
  if (value.empty() || most == 0) return;
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
  list.push_back(value);
  if (list.size() > most) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - most));
}
}  // namespace

bool SignInThrottle::KnownLocked(const std::string& account, const Source& source) const {
  if (source.knownDevice && !source.device.empty()) return true;
  auto it = known_.find(account);
  if (it == known_.end()) return false;
  return Holds(it->second.devices, source.device) || Holds(it->second.addresses, source.address);
}

bool SignInThrottle::Known(const std::string& account, const Source& source) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return KnownLocked(account, source);
}

std::vector<std::string> SignInThrottle::KeysOf(const std::string& account, const Source& source) const {
  auto it = known_.find(account);
  const bool device = !source.device.empty() &&
                      (source.knownDevice || (it != known_.end() && Holds(it->second.devices, source.device)));
  if (device) return {DeviceKey(account, source.device)};
  if (it != known_.end() && Holds(it->second.addresses, source.address))
    return {KnownAddressKey(account, source.address)};
  return {AccountKey(account), AddressKey(source.address)};
}

SignInThrottle::Ticket SignInThrottle::Reserve(const std::string& account, const Source& source,
                                               Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Ticket ticket;
  ticket.keys = KeysOf(account, source);
  for (const auto& key : ticket.keys) ticket.wait = std::max(ticket.wait, WaitFor(key, now));
  if (!ticket.Granted()) {
    ticket.keys.clear();
    return ticket;
  }
  for (const auto& key : ticket.keys) Count(key, now);
  return ticket;
}

void SignInThrottle::Succeeded(const std::string& account, const Source& source, const Ticket& ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counts the attempt was held against are cleared, but an address's only by the attempt
  // itself (one address guessing at many accounts stays slowed). A known source's success
  // leaves the account's count alone: the owner signing in must not give an attacker elsewhere
  // a fresh set of guesses.
  for (const auto& key : ticket.keys) {
    Uncount(key);
    if (key == AddressKey(source.address)) continue;
    if (auto it = entries_.find(key); it != entries_.end()) Drop(it);
  }
  if (settings_.maxKnownAccounts == 0) return;
  auto it = known_.find(account);
  if (it == known_.end()) {
    while (known_.size() >= settings_.maxKnownAccounts && !knownByAge_.empty()) {
      known_.erase(knownByAge_.front());
      knownByAge_.pop_front();
    }
    knownByAge_.push_back(account);
    it = known_.emplace(account, KnownSources{{}, {}, std::prev(knownByAge_.end())}).first;
  } else {
    knownByAge_.splice(knownByAge_.end(), knownByAge_, it->second.age);
  }
  Remember(it->second.addresses, source.address, settings_.knownPerAccount);
  Remember(it->second.devices, source.device, settings_.knownPerAccount);
}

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
  // Only failures past the free ones make anyone wait. Callers read the clock before they
  // queue for the lock, so another attempt's later reading may stand in `until`: without this,
  // an attempt that read the clock a moment earlier would be told to wait although nothing failed.
  if (it->second.failures <= settings_.freeFailures || now >= it->second.until) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.until - now);
}

void SignInThrottle::Count(const std::string& key, Clock::time_point now) {
  auto it = entries_.find(key);
  if (it != entries_.end() && now - it->second.last >= settings_.forgetAfter) {
    Drop(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    while (entries_.size() >= settings_.maxEntries && !byAge_.empty()) {
      auto oldest = entries_.find(byAge_.front());
      if (oldest == entries_.end())
        byAge_.pop_front();
      else
        Drop(oldest);
    }
    byAge_.push_back(key);
    it = entries_.emplace(key, Entry{0, now, now, std::prev(byAge_.end())}).first;
  } else {
    byAge_.splice(byAge_.end(), byAge_, it->second.age);  // touched: youngest now
  }
  Entry& e = it->second;
  e.failures += 1;
  e.last = now;
  if (e.failures > settings_.freeFailures) e.until = now + WaitAfter(e.failures);
}

// firstWait, doubled for every failure past the first waited one, up to the ceiling.
std::chrono::milliseconds SignInThrottle::WaitAfter(int failures) const {
  const int over = failures - settings_.freeFailures;
  if (over <= 0) return std::chrono::milliseconds(0);
  auto wait = settings_.firstWait;
  for (int i = 1; i < over && wait < settings_.longestWait; ++i) wait *= 2;
  return std::min(wait, settings_.longestWait);
}

// A reserved failure that turned out a success: the wait it started (if any) goes with it.
void SignInThrottle::Uncount(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  e.failures = std::max(0, e.failures - 1);
  e.until = e.last + WaitAfter(e.failures);
  if (e.failures == 0) Drop(it);
}

void SignInThrottle::Drop(std::unordered_map<std::string, Entry>::iterator it) {
  if (it == entries_.end()) return;
  // The list node goes first, since its iterator lives in the map entry erased next.
  byAge_.erase(it->second.age);
  entries_.erase(it);
}

}  // namespace server
