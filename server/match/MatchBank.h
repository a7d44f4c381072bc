#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace server {

// The money of online matches, as the match logic sees it. A match's money is keyed by its
// match id, which the match logic makes for every match it starts (MatchBank::NewMatchId),
// never by its room's name: a client picks that name and may use it again. Every call with an
// answer returns at once and answers through `done` on another thread (a store call runs behind
// it): the match logic posts the answer back onto its room's strand (RoomContext::MakePoster).
// Every call is safe to repeat: what a match already did answers what it did, so a repeat after
// a lost answer moves no gold.
class MatchBank {
 public:
  virtual ~MatchBank() = default;

  struct Entry {
    std::string userId;
    int seat = 0;  // 0..3, for the team-up partners (seat s and s+2)
  };
  enum class Kind { TwoPlayer, ThreePlayer, FourPlayer, TeamUp };

  // A fresh match id: "m-" and 32 hex digits from the system's cryptographic source.
  static std::string NewMatchId();

  // Whether `stake` may be played in a room of `lobby` (`variant` for a lobby whose name
  // carries no stake): empty when it may, otherwise the reason it may not.
  virtual std::string StakeRefusal(const std::string& lobby, const std::string& variant, int64_t stake) const = 0;
  // A lobby whose rooms play for stakes: a room in it must run the match logic.
  virtual bool StakedLobby(const std::string& lobby) const = 0;

  // Whether `userId` could pay `stake` now: empty when it could, otherwise the reason (no
  // account, a disabled account, too little gold) as a player reads it. Nothing is taken.
  virtual void CanPay(const std::string& userId, int64_t stake, std::function<void(std::string refusal)> done) = 0;

  // The match `matchId` of room `room` starts: records it, then takes `stake` from every entry
  // in one operation, from all of them or from none. `paid` lists the entries that paid (all of
  // them); when one could not (too little gold, a disabled or unknown account) nothing is taken,
  // `paid` is empty and `refused` names who could not, so that they leave and the others wait.
  // The match is then open in the store until it is settled, so a server that restarts refunds
  // it. Repeats for the same match answer the first start.
  struct StartResult {
    bool ok = false;  // false: the store could not be reached; nothing was taken
    std::vector<std::string> paid;
    std::vector<std::string> refused;
    std::string error;
  };
  virtual void Start(const std::string& matchId, const std::string& room, const std::string& lobby, Kind kind,
                     int64_t stake, const std::vector<Entry>& entries, std::function<void(StartResult)> done) = 0;

  // The match ended with a result: `ranks` lists the user ids by finishing place (first
  // place first; a seat removed or left counts after every seat still playing, the last to go
  // ranked lowest; in team-up the two partners of the winning team come first, in either
  // order). Prizes follow the configured prize table with its house fee, paid once per
  // match; `amounts` answers each user's prize (0 for none), in the order of `ranks`.
  struct Payout {
    bool ok = false;
    std::vector<std::pair<std::string, int64_t>> amounts;
    std::string error;
  };
  virtual void Finish(const std::string& matchId, const std::vector<std::string>& ranks,
                      std::function<void(Payout)> done) = 0;

  // The match ends without a result (every seat left before the end, the server stops, its
  // start failed): every stake it took goes back, once. A match that took none has nothing to do.
  virtual void Refund(const std::string& matchId, std::function<void(bool ok)> done) = 0;

  // What the prize table gives, without paying: for the results popup before the payment
  // answers, and for tests. `places` is the number of seats that started.
  virtual std::vector<int64_t> PrizesFor(Kind kind, int64_t stake, int places) const = 0;
};

}  // namespace server
