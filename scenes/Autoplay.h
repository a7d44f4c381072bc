// Plays one whole online match for the person at the device, for demonstrations and the
// end-to-end tests of the client against a real server: it signs in, walks the menu's own
// matchmaking to the chosen stake, and in the play scene taps the dice on the user's turn and
// then the pin the computer player would move. When the match's results arrive it refreshes the
// profile and reports the results, the gold and the preference store's writes as one JSON line.
//
// Nothing here bypasses the game: every step is a press on a menu button, a stake entry, the
// dice or a pin, exactly where a person's tap would land, so the run proves the real flow.
// A restarted client that still holds a seat in a running match (the backend names the room)
// rejoins that room instead of looking for a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Component.h"

namespace eng {
class Engine;
class Object;
}  // namespace eng

class OnlineMatchMirror;
class PinContainerHandller;

class Autoplay : public eng::Behaviour {
 public:
  // The match to look for: a public lobby, its variant and its stake.
  struct Match {
    std::string gameType;  // Constants::GAMETYPE_1_ON_1 or GAMETYPE_4_PLAYER
    std::string mode;      // Classic or Quick (Quick: one-on-one only)
    int stake = 0;

    // "one_on_one:Classic:100"; none, with the reason in `why`, for anything else.
    static std::optional<Match> Parse(const std::string& text, std::string* why);
  };

  struct Settings {
    Match match;
    bool guest = false;    // a guest account instead of an e-mail sign-in
    std::string email;     // with its password (never logged, cleared once sent)
    std::string password;
    // Seconds between the dice being shown and the tap, and between the pins being offered and
    // the tap on one, so a person watching can follow.
    double tapDelay = 0.25;
  };

  enum class Stage { SigningIn, FindingRoom, InMenu, ChoosingStake, Playing, Refreshing, Done };

  static Autoplay* Instance;

  // The player on its own persistent object "Autoplay" in `engine`.
  static Autoplay& Create(eng::Engine& engine, Settings settings);

  // The JSON line of the result ({"result": [...], "gold": N, "prefs": {"writes": N,
  // "matchWrites": N, "fsyncs": N, "mainThreadFsyncs": N}}) or the reason of a failure,
  // written once when the run ends.
  std::function<void(const std::string& line)> OnResult;
  std::function<void(const std::string& reason)> OnFailure;

  bool Finished() const { return stage_ == Stage::Done; }
  bool Succeeded() const { return succeeded_; }
  Stage CurrentStage() const { return stage_; }
  // Ends the run as failed with `reason` (the time limit, a lost server).
  void Fail(const std::string& reason);

  // The pin (0..3) of the seat on turn that the computer player would move with `dice`, in the
  // online match as the mirror of the server's match has it; -1 when it awaits no move.
  static int ChoosePin(const OnlineMatchMirror& match, int dice);

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  class Listener;

  void SignIn();
  void OnSignedIn(const nlohmann::json& profile);
  void OpenMenu();
  void PressEntry();
  void PickStake();
  void PlayTurn();
  void OnEvent(uint8_t code, const nlohmann::json& content);
  void OnPresentRoom(const std::string& room);
  void RefreshGold();
  void Finish(int64_t gold);

  Settings settings_;
  Stage stage_ = Stage::SigningIn;
  bool succeeded_ = false;
  bool asked_ = false;        // the current stage's request has gone out
  double waitUntil_ = 0;      // the next tap waits for this time
  bool tapArmed_ = false;     // the pause before a tap has started
  nlohmann::ordered_json results_;  // NEW_GAME_WIN's entries as received
  uint64_t matchWritesFrom_ = 0;     // the preference store's writes when the match began
  std::unique_ptr<Listener> listener_;
};
