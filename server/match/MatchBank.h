#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace server {

// The money of online matches, as the match logic sees it. Every call returns at once and
// answers through `done` on another thread (a store call runs behind it): the match logic posts
// the answer back onto its room's strand (RoomContext::MakePoster). Every call is safe to repeat:
// what a room already did answers what it did, so a repeat after a lost answer moves no gold.
class MatchBank {
 public:
  virtual ~MatchBank() = default;

  struct Entry {
    std::string userId;
    int seat = 0;  // 0..3, for the team-up partners (seat s and s+2)
  };
  enum class Kind { TwoPlayer, ThreePlayer, FourPlayer, TeamUp };

  // The match of `room` starts: takes `stake` from every entry, each once per room. `paid` lists
  // the entries that paid; one that could not (too little gold, a disabled or unknown account)
  // is left out and must not be seated. The match is then open in the store until it is
  // settled, so a server that restarts refunds it.
  struct StartResult {
    bool ok = false;  // false: the store could not be reached; nothing was taken
    std::vector<std::string> paid;
    std::string error;
  };
  virtual void Start(const std::string& room, const std::string& lobby, Kind kind, int64_t stake,
                     const std::vector<Entry>& entries, std::function<void(StartResult)> done) = 0;

  // The match of `room` ended with a result: `ranks` lists the user ids by finishing place (first
  // place first; a seat removed or left counts after every seat still playing, the last to go
  // ranked lowest; in team-up the two partners of the winning team come first, in either
  // order). Prizes follow the configured prize table with its house fee, paid once per
  // room; `amounts` answers each user's prize (0 for none), in the order of `ranks`.
  struct Payout {
    bool ok = false;
    std::vector<std::pair<std::string, int64_t>> amounts;
    std::string error;
  };
  virtual void Finish(const std::string& room, const std::vector<std::string>& ranks,
                      std::function<void(Payout)> done) = 0;

  // The match of `room` ends without a result (every seat left before the end, the server
  // stops): every stake it took goes back, once.
  virtual void Refund(const std::string& room, std::function<void(bool ok)> done) = 0;

  // What the prize table gives, without paying: for the results popup before the payment
  // answers, and for tests. `places` is the number of seats that started.
  virtual std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const = 0;
};

}  // namespace server
