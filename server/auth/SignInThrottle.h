// Slows down password guessing: failed sign-ins are counted per account and per address, and
// past a few failures each further attempt must wait, the wait doubling with every failure up
// to a ceiling. A success clears the account's count (not the address's: one address guessing
// at many accounts stays slowed). Counts fade after a quiet window. Memory is bounded: past
// the limit, the entries quiet the longest are dropped first.
//
// Thread-safe; the clock is passed in, so tests and the server share one behaviour.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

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
  };

  SignInThrottle() : SignInThrottle(Settings{}) {}
  explicit SignInThrottle(Settings settings) : settings_(settings) {}

  // How long the caller must still wait before this attempt may be checked; zero: go ahead.
  // A refused attempt is not counted again (a client that hammers does not extend its wait).
  std::chrono::milliseconds Wait(const std::string& account, const std::string& address, Clock::time_point now);

  void Failed(const std::string& account, const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& account);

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
  void Drop(std::unordered_map<std::string, Entry>::iterator it);

  Settings settings_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> byAge_;  // least recently touched first
};

}  // namespace server
