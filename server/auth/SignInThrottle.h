// Slows down password guessing: failed sign-ins are counted per account and per address, and
// past a few failures each further attempt must wait, the wait doubling with every failure up
// to a ceiling. A success clears the account's count (not the address's: one address guessing
// at many accounts stays slowed). Counts fade after a quiet window. Memory is bounded: past
// the limit, the entries quiet the longest are dropped first.
//
// The slowdown is aimed at the guessing source, not at the account's owner: a source that
// signed in to the account before (its device, or an address this throttle saw succeed) is
// counted apart, by account and source, so failures from elsewhere never lock it out. Known
// addresses are remembered here (a few per account, a bounded number of accounts); the device
// is known when the caller says so (the store keeps the device of the latest sign-in).
//
// Reserve counts an attempt as failed before the password is checked, under the one lock, so
// any number of attempts at once pass only as many as one after the other would.
//
// Thread-safe; the clock is passed in, so tests and the server share one behaviour.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    int freeFailures = 5;                                 // failures before any wait
    std::chrono::milliseconds firstWait{1000};            // the wait after the free ones
    std::chrono::milliseconds longestWait{15 * 60 * 1000};
    std::chrono::milliseconds forgetAfter{60 * 60 * 1000};  // a count fades after this quiet time
    size_t maxEntries = 100000;
    size_t knownPerAccount = 8;       // addresses and devices remembered per account
    size_t maxKnownAccounts = 100000;
  };

  // Where a sign-in comes from. `knownDevice`: the device is the account's latest signed-in one.
  struct Source {
    std::string address;
    std::string device;
    bool knownDevice = false;
  };

  // One reserved attempt. Granted: it may be checked, and it counts as failed already; not
  // granted: wait this long, nothing was counted.
  struct Ticket {
    std::chrono::milliseconds wait{0};
    std::vector<std::string> keys;  // the counts it holds
    bool Granted() const { return wait.count() == 0; }
  };

  SignInThrottle() : SignInThrottle(Settings{}) {}
  explicit SignInThrottle(Settings settings) : settings_(settings) {}

  // How long the caller must still wait before this attempt may be checked; zero: go ahead.
  // A refused attempt is not counted again (a client that hammers does not extend its wait).
  std::chrono::milliseconds Wait(const std::string& account, const std::string& address, Clock::time_point now);

  void Failed(const std::string& account, const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& account);

  // Reserves an attempt of `source` at `account`: counted against the account's known source
  // when the source is known, else against the account and the address.
  Ticket Reserve(const std::string& account, const Source& source, Clock::time_point now);
  // The reserved attempt was right: its counts are taken back, the ones it was held against
  // cleared (the account's, or the known source's; an address keeps its other failures), and
  // the source remembered as known for the account.
  void Succeeded(const std::string& account, const Source& source, const Ticket& ticket);
  // Whether the address (or device) signed in to the account here before.
  bool Known(const std::string& account, const Source& source) const;

  size_t Entries() const;

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
    Clock::time_point until;  // no attempt before this
    std::list<std::string>::iterator age;
  };

  std::chrono::milliseconds WaitFor(const std::string& key, Clock::time_point now);
  void Count(const std::string& key, Clock::time_point now);
  void Uncount(const std::string& key);
  void Drop(std::unordered_map<std::string, Entry>::iterator it);
  std::chrono::milliseconds WaitAfter(int failures) const;
  bool KnownLocked(const std::string& account, const Source& source) const;
  std::vector<std::string> KeysOf(const std::string& account, const Source& source) const;

  // The sources an account signed in from here, most recent last.
  struct KnownSources {
    std::vector<std::string> addresses, devices;
    std::list<std::string>::iterator age;
  };

  Settings settings_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> byAge_;  // least recently touched first
  std::unordered_map<std::string, KnownSources> known_;
  std::list<std::string> knownByAge_;  // accounts, least recently signed in first
};

}  // namespace server
