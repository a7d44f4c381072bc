// ludo-sim: plays matches in which every seat is a computer seat and prints the wins per seat,
// the mean number of rolls per match and the throughput. By default the matches run on the pure
// match state the server plays by (rules/MatchState); --engine scene plays them through the
// real play scene on the virtual clock instead, as the offline game does (ludo-diff shows that
// the two agree, roll by roll, given the same draws).
//
// Match i (counting from 0) draws from the game's random source seeded with a number derived
// from the seed and i alone, so one seed gives the same matches and the same figures on every
// run (only "matches per second" varies), and any single match can be replayed on its own.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "board/GameController.h"
#include "board/MatchSession.h"
#include "common/Constants.h"
#include "engine/Audio.h"
#include "engine/AudioDevice.h"
#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "moves/ComputerSeat.h"
#include "moves/PinMovement.h"
#include "rules/MatchState.h"
#include "scenes/GameSetup.h"
#include "tools/ToolArgs.h"

namespace {

struct Options {
  long games = 0;
  int players = 0;
  std::string mode = "Classic";
  bool teamUp = false;
  uint64_t seed = 1;
  bool scene = false;  // --engine scene
};

int Usage(const char* msg) {
  if (msg) std::cerr << "ludo-sim: " << msg << "\n";
  std::cerr << "usage: ludo-sim --games N --players 2|3|4 [--mode Classic|Quick|Master] [--team-up] [--seed S]\n"
               "                [--engine pure|scene]\n"
               "  plays N matches with every seat played by the computer and prints the wins per seat,\n"
               "  the mean number of rolls per match and matches per second: on the pure match state\n"
               "  (default) or through the offline play scene (--engine scene).\n"
               "  --team-up needs --players 4; S is a whole number (default 1).\n";
  return 2;
}

// splitmix64: neighbouring seeds and match numbers give unrelated sequences.
uint64_t MatchSeed(uint64_t seed, uint64_t match) { return tools::SplitMix(seed + tools::kSplitMixStep * (match + 1)); }

struct Result {
  bool finished = false;
  int winner = -1;
  long rolls = 0;
};

// Frames of the virtual clock. While a pin walks or a captured pin walks home, frames of 1/20 s,
// as a slow device would draw them: a walk home runs on while the next turn begins, and the frame
// rate decides how far it has come. Otherwise only single timed waits are pending (the dice's
// spin, the turn hand-over), which one long frame ends exactly as many short ones would.
constexpr float kMoveFrame = 1.0f / 20.0f;
constexpr float kIdleFrame = 0.5f;
// No match goes this long without a roll unless it is stuck.
constexpr double kPatience = 120.0;
constexpr long kMaxRolls = 20000;

Result PlayOne(eng::Engine& e) {
  Result r;
  e.scenes().LoadScene(Constants::Scene_GamePlayScene);
  e.Step(1.0f / 60.0f);  // the scene's first frame: the set-up runs
  GameController* gc = GameController::instance;
  ComputerSeat* bot = gc && gc->Session ? gc->Session->Computer.get() : nullptr;
  if (!gc || !bot) return r;
  bot->PlayAllSeats = true;
  bot->RollDelay = 0;  // the pause is for a person watching; nobody watches here
  // Nothing of an offline match runs on the fixed step (it drives the online turn timer ring):
  // one step per long frame instead of twenty-five.
  e.time().fixedDeltaTime = kIdleFrame;
  long lastRolls = 0;
  double idle = 0;
  PinMovement* pm = gc->Session->Movement.get();
  while (!(gc->WinPopup && gc->WinPopup->ActiveInHierarchy())) {
    const float frame = pm && pm->Busy() ? kMoveFrame : kIdleFrame;
    e.Step(frame);
    if (bot->RollsMade != lastRolls) {
      lastRolls = bot->RollsMade;
      idle = 0;
    } else if ((idle += frame) > kPatience) {
      break;
    }
    if (bot->RollsMade > kMaxRolls) break;
  }
  r.finished = gc->WinPopup && gc->WinPopup->ActiveInHierarchy();
  r.winner = r.finished ? gc->WinnerSeat : -1;
  r.rolls = bot->RollsMade;
  return r;
}

// The draws of one match on the pure state: 1..6, uniform (rejection sampling on splitmix64).
struct Draws {
  uint64_t state;
  int Next() {
    for (;;) {
      uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      z ^= z >> 31;
      if (z < UINT64_MAX - UINT64_MAX % 6) return static_cast<int>(z % 6) + 1;
    }
  }
};

Result PlayPure(const Options& o, uint64_t seed) {
  Result r;
  rules::MatchSetup setup;
  setup.seats = o.players;
  setup.variant = o.mode == "Quick" ? rules::Variant::Quick : o.mode == "Master" ? rules::Variant::Master : rules::Variant::Classic;
  setup.teamUp = o.teamUp;
  setup.computer = setup.InPlay();
  auto state = rules::MatchState::Start(setup);
  if (!state) return r;
  Draws draws{seed};
  while (!state->IsOver() && r.rolls <= kMaxRolls) {
    const rules::RollOutcome roll = state->Roll(draws.Next());
    if (!roll.ok()) return r;
    ++r.rolls;
    if (state->Phase() == rules::MatchPhase::AwaitingMove) {
      const int pin = rules::ChooseMove(*state, roll.dice);
      if (!state->Move(pin).ok()) return r;
    }
  }
  r.finished = state->IsOver();
  const auto winners = state->WinningSeats();
  r.winner = r.finished ? (state->Winner() >= 0 ? state->Winner() : (winners.empty() ? -1 : winners.front())) : -1;
  return r;
}

}  // namespace

static int Run(int argc, char** argv) {
  Options o;
  bool haveGames = false, havePlayers = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      Usage(nullptr);
      return 0;
    } else if (a == "--games") {
      if (!tools::ParseCount(next(), 1, 100000000, o.games)) return Usage("--games takes a count from 1");
      haveGames = true;
    } else if (a == "--players") {
      long p = 0;
      if (!tools::ParseCount(next(), 2, 4, p)) return Usage("--players takes 2, 3 or 4");
      o.players = int(p);
      havePlayers = true;
    } else if (a == "--mode") {
      const char* v = next();
      if (!v || (std::strcmp(v, "Classic") && std::strcmp(v, "Quick") && std::strcmp(v, "Master")))
        return Usage("--mode takes Classic, Quick or Master");
      o.mode = v;
    } else if (a == "--team-up") {
      o.teamUp = true;
    } else if (a == "--seed") {
      if (!tools::ParseSeed(next(), o.seed)) return Usage("--seed takes a whole number");
    } else if (a == "--engine") {
      const char* v = next();
      if (!v || (std::strcmp(v, "pure") && std::strcmp(v, "scene"))) return Usage("--engine takes pure or scene");
      o.scene = std::strcmp(v, "scene") == 0;
    } else {
      return Usage(("unknown option: " + a).c_str());
    }
  }
  if (!haveGames) return Usage("--games is required");
  if (!havePlayers) return Usage("--players is required");
  if (o.teamUp && o.players != 4) return Usage("--team-up needs --players 4");

  // Nobody listens: the sounds are chosen and recorded as in the game, but not mixed.
  eng::AudioDevice::Get().StayClosed(true);
  eng::log::SetQuiet(true);
  // The matches write preferences as the game does (twice a match, each write synced); they go
  // to a private folder, never to the player's own store, in memory where the system offers it.
  std::filesystem::path dir;
  for (const std::string& base : {std::string("/dev/shm"), std::filesystem::temp_directory_path().string()}) {
    std::string tmpl = base + "/ludo-sim-XXXXXX";
    if (mkdtemp(tmpl.data())) {
      dir = tmpl;
      break;
    }
  }
  if (dir.empty()) {
    std::cerr << "ludo-sim: cannot make a temporary folder\n";
    return 1;
  }
  eng::SetPrefsFile(dir / "prefs.json");

  long wins[4] = {0, 0, 0, 0};
  long unfinished = 0, rolls = 0;
  double secs = 0;
  if (!o.scene) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < o.games; ++i) {
      const Result r = PlayPure(o, MatchSeed(o.seed, uint64_t(i)));
      rolls += r.rolls;
      if (r.finished && r.winner >= 0 && r.winner < 4)
        ++wins[r.winner];
      else
        ++unfinished;
    }
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } else {
    eng::Engine e;
    scenes::RegisterAll(e);
    // Only the matches are timed, not the one-off start of the engine and its sounds.
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < o.games; ++i) {
      scenes::ResetSharedState();
      scenes::OfflineMatch m;
      m.players = o.players;
      m.mode = o.mode;
      m.teamUp = o.teamUp;
      m.type = Constants::GAMETYPE_PLAY_WITH_COMPUTER;
      scenes::ApplyOfflineMatch(m);
      eng::Rng().ClearForced();
      eng::Rng().Seed(MatchSeed(o.seed, uint64_t(i)));
      eng::ClearPlayedClipNames();
      const Result r = PlayOne(e);
      rolls += r.rolls;
      if (r.finished && r.winner >= 0 && r.winner < 4)
        ++wins[r.winner];
      else
        ++unfinished;
    }
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::printf("matches: %ld\n", o.games);
  std::printf("players: %d, mode: %s, team-up: %s, seed: %llu\n", o.players, o.mode.c_str(),
              o.teamUp ? "yes" : "no", static_cast<unsigned long long>(o.seed));
  std::printf("engine: %s\n", o.scene ? "play scene" : "pure match state");
  std::string perSeat;
  for (int s = 0; s < 4; ++s) {
    // Two players sit opposite each other, on seats 0 and 2.
    const bool plays = o.players == 4 || (o.players == 3 && s < 3) || (o.players == 2 && (s == 0 || s == 2));
    if (!plays) continue;
    if (!perSeat.empty()) perSeat += ", ";
    perSeat += std::to_string(s) + ": " + std::to_string(wins[s]);
  }
  std::printf("wins per seat: %s\n", perSeat.c_str());
  std::printf("unfinished: %ld\n", unfinished);
  std::printf("mean rolls per match: %.2f\n", double(rolls) / double(o.games));
  std::printf("matches per second: %.1f\n", secs > 0 ? double(o.games) / secs : 0.0);
  return unfinished == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  return eng::RunMain("ludo-sim", [&] { return Run(argc, argv); });
}
