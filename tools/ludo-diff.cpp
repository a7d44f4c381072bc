// ludo-diff: plays offline matches twice at once, on the game's own match engine (the real play
// scene, headless, on the virtual clock) and on the pure match state of rules/, with the same
// dice draws and the same choices, and checks after every roll that both agree: the dice number,
// the pins offered, the computer player's choice, every pin's place (so every move, capture and
// pin sent home), the dice counters, the seat on turn, the end of the match and its winner.
//
// Match i (from 0) takes its set-up from a fixed cycle over every seat count, variant, team-up
// and who chooses (every seat a computer seat; seat 0 a person and the others computer seats;
// every seat a person), and its draws and a person's choices from a generator seeded with the
// seed and i alone: one seed always plays the same matches, and `--from i --matches 1` replays
// match i on its own.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/DiceController.h"
#include "board/GameController.h"
#include "board/MatchSession.h"
#include "board/PinContainerHandller.h"
#include "board/PinHandeller.h"
#include "common/Constants.h"
#include "engine/AudioDevice.h"
#include "engine/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "moves/ComputerSeat.h"
#include "moves/PinMovement.h"
#include "rules/MatchState.h"
#include "scenes/GameSetup.h"
#include "tools/ToolArgs.h"

namespace {

struct Options {
  long matches = 10000;
  long from = 0;
  uint64_t seed = 1;
  bool perturb = false;  // feed the pure state one wrong draw per match: proves a fault is seen
  bool overlap = false;  // roll while a captured pin still walks home, as a slow device does
};

int Usage(const char* msg) {
  if (msg) std::cerr << "ludo-diff: " << msg << "\n";
  std::cerr << "usage: ludo-diff [--matches N] [--from I] [--seed S] [--perturb] [--overlap]\n"
               "  plays N offline matches (default 10000), match I onwards (default 0), on the game's\n"
               "  match engine and on the pure match state with the same dice and choices, and prints\n"
               "  how many agreed and the first disagreement in detail. Exit status 0 when all agreed.\n"
               "  --perturb gives the pure state one wrong draw in every match (a self-check).\n"
               "  --overlap rolls as soon as the engine lets the seat roll, while a captured pin may\n"
               "  still be walking home (at 20 frames a second, as ludo-sim plays); by default each\n"
               "  roll waits until no pin walks.\n";
  return 2;
}

// splitmix64: a small generator of our own, apart from the game's random source, whose values
// are the draws and choices given to both sides.
struct Draws {
  uint64_t z;
  uint64_t Next() {
    z += tools::kSplitMixStep;
    return tools::SplitMix(z);
  }
  int Below(int n) { return int(Next() % uint64_t(n)); }
};

enum class Chooser { AllComputer, PersonAndComputers, AllPeople };

struct Config {
  int players = 4;
  bool teamUp = false;
  rules::Variant variant = rules::Variant::Classic;
  Chooser chooser = Chooser::AllComputer;
};

const char* ModeName(rules::Variant v) {
  return v == rules::Variant::Quick ? "Quick" : v == rules::Variant::Master ? "Master" : "Classic";
}
const char* ChooserName(Chooser c) {
  return c == Chooser::AllComputer ? "every seat a computer"
         : c == Chooser::PersonAndComputers ? "seat 0 a person, the others computers"
                                            : "every seat a person";
}

// The fixed cycle of set-ups: 4 seat arrangements x 3 variants x 3 choosers.
Config ConfigOf(long i) {
  static const int kPlayers[4] = {2, 3, 4, 4};
  Config c;
  const long k = i % 36;
  c.players = kPlayers[k % 4];
  c.teamUp = k % 4 == 3;
  c.variant = rules::Variant(int((k / 4) % 3));
  c.chooser = Chooser(int(k / 12));
  return c;
}

std::string Describe(const Config& c) {
  std::ostringstream o;
  o << c.players << " players, " << ModeName(c.variant) << ", team-up " << (c.teamUp ? "yes" : "no") << ", "
    << ChooserName(c.chooser);
  return o.str();
}

PinHandeller* Handler(eng::Object* o) { return o ? o->GetComponent<PinHandeller>() : nullptr; }

int EngineIndex(GameController& gc, int seat, int pin) {
  auto* cont = gc.Container(seat);
  if (!cont || size_t(pin) >= cont->Pins.size()) return -99;
  auto* h = Handler(cont->Pins[size_t(pin)].get());
  return h ? h->CurrentBoardIndex : -99;
}

std::string Board(const rules::MatchState& st, GameController* gc) {
  std::ostringstream o;
  const auto in = st.Setup().InPlay();
  for (int s = 0; s < rules::kSeats; ++s) {
    if (!in[size_t(s)]) continue;
    o << " seat " << s << ":";
    for (int p = 0; p < rules::kPinsPerSeat; ++p) o << " " << (gc ? EngineIndex(*gc, s, p) : st.PinIndex(s, p));
    if (gc) {
      if (const rules::MatchState* own = gc->Session->State())
        o << " (sixes " << own->SixesInARow(s) << ", five-roll " << own->RollsWithoutSix(s) << ")";
    } else {
      o << " (sixes " << st.SixesInARow(s) << ", five-roll " << st.RollsWithoutSix(s) << ")";
    }
    o << ";";
  }
  if (gc) {
    const bool over = gc->WinPopup && gc->WinPopup->ActiveInHierarchy();
    o << " on turn " << gc->Session->PlayerTurnIndex << (over ? ", over, winner " + std::to_string(gc->WinnerSeat) : "");
  } else {
    o << " on turn " << st.SeatOnTurn() << (st.IsOver() ? ", over, winner " + std::to_string(st.Winner()) : "");
  }
  return o.str();
}

// What differs between the engine and the pure state; empty when they agree.
std::string Differences(const rules::MatchState& st, GameController& gc) {
  std::ostringstream o;
  const auto in = st.Setup().InPlay();
  for (int s = 0; s < rules::kSeats; ++s) {
    if (!in[size_t(s)]) continue;
    for (int p = 0; p < rules::kPinsPerSeat; ++p)
      if (EngineIndex(gc, s, p) != st.PinIndex(s, p))
        o << "pin " << p << " of seat " << s << " at " << EngineIndex(gc, s, p) << " vs " << st.PinIndex(s, p) << "; ";
    // The play scene's own match: its dice counters.
    const rules::MatchState* own = gc.Session->State();
    if (own && own->SixesInARow(s) != st.SixesInARow(s)) o << "sixes in a row of seat " << s << " differ; ";
    if (own && own->RollsWithoutSix(s) != st.RollsWithoutSix(s)) o << "five-roll counter of seat " << s << " differs; ";
  }
  const bool over = gc.WinPopup && gc.WinPopup->ActiveInHierarchy();
  if (over != st.IsOver()) o << (over ? "the engine ended the match, the state did not; " : "the state ended the match, the engine did not; ");
  if (over && st.IsOver() && gc.WinnerSeat != st.Winner()) o << "winner " << gc.WinnerSeat << " vs " << st.Winner() << "; ";
  if (!over && !st.IsOver() && gc.Session->PlayerTurnIndex != st.SeatOnTurn())
    o << "seat on turn " << gc.Session->PlayerTurnIndex << " vs " << st.SeatOnTurn() << "; ";
  return o.str();
}

// The frames of ludo-sim: short while a pin walks, one long frame for a single timed wait.
constexpr float kMoveFrame = 1.0f / 20.0f;
constexpr float kIdleFrame = 0.5f;
constexpr long kMaxRolls = 20000;
constexpr int kMaxFramesPerRoll = 4000;

bool Over(GameController& gc) { return gc.WinPopup && gc.WinPopup->ActiveInHierarchy(); }

// The seat on turn may roll: the hand-over is done, no pin walks (a captured pin's walk home
// included, so both sides see it home before the next roll).
bool ReadyToRoll(GameController& gc, bool overlap) {
  MatchSession& s = *gc.Session;
  DiceController* d = s.Dice();
  PinMovement* pm = s.Movement.get();
  if (!d || !pm || !s.ValidToRoll || d->rollDice || d->Rolling() || s.PinMove) return false;
  if (pm->Busy() && !overlap) return false;
  PlayerController* seat = gc.GetPlayer(s.PlayerTurnIndex);
  return seat && gc.DiceOf(*seat) == d && d->object().ActiveInHierarchy();
}

bool AwaitingChoice(GameController& gc) {
  MatchSession& s = *gc.Session;
  DiceController* d = s.Dice();
  if (!d || s.ValidToRoll || s.PinMove || d->rollDice || d->Rolling()) return false;
  auto* cont = gc.Container(s.PlayerTurnIndex);
  if (!cont) return false;
  for (const auto& p : cont->Pins)
    if (auto* h = Handler(p.get()); h && h->IsPinValidToClick) return true;
  return false;
}

struct Outcome {
  bool agreed = true;
  bool finished = false;
  long rolls = 0;
  long moves = 0, captures = 0, choices = 0, sentHome = 0;
  std::string detail;  // the first disagreement
};

Outcome PlayOne(eng::Engine& e, const Config& cfg, uint64_t seed, const Options& o) {
  Outcome out;
  scenes::ResetSharedState();
  scenes::OfflineMatch m;
  m.players = cfg.players;
  m.mode = ModeName(cfg.variant);
  m.teamUp = cfg.teamUp;
  m.type = cfg.chooser == Chooser::AllPeople ? Constants::GAMETYPE_4_PLAYER : Constants::GAMETYPE_PLAY_WITH_COMPUTER;
  scenes::ApplyOfflineMatch(m);
  eng::Rng().ClearForced();
  eng::Rng().Seed(seed);
  e.scenes().LoadScene(Constants::Scene_GamePlayScene);
  e.Step(1.0f / 60.0f);
  GameController* gcp = GameController::instance;
  ComputerSeat* bot = gcp && gcp->Session ? gcp->Session->Computer.get() : nullptr;
  PinMovement* pm = gcp && gcp->Session ? gcp->Session->Movement.get() : nullptr;
  auto fail = [&](const std::string& what) {
    out.agreed = false;
    out.detail = what;
    return out;
  };
  if (!gcp || !bot || !pm) return fail("the play scene did not start");
  GameController& gc = *gcp;
  MatchSession& session = *gc.Session;
  bot->PlayAllSeats = cfg.chooser == Chooser::AllComputer;
  bot->RollDelay = 1e12;  // the rolls are made here, with the draws given to both sides
  e.time().fixedDeltaTime = kIdleFrame;

  rules::MatchSetup setup;
  setup.seats = cfg.players;
  setup.variant = cfg.variant;
  setup.teamUp = cfg.teamUp;
  const auto in = setup.InPlay();
  for (int s = 0; s < rules::kSeats; ++s)
    setup.computer[size_t(s)] = in[size_t(s)] && (cfg.chooser == Chooser::AllComputer ||
                                                  (cfg.chooser == Chooser::PersonAndComputers && s != 0));
  std::string why;
  auto started = rules::MatchState::Start(setup, &why);
  if (!started) return fail("the pure state did not start: " + why);
  rules::MatchState st = *started;
  Draws draws{seed};
  const long perturbAt = o.perturb ? 3 + draws.Below(20) : -1;

  if (std::string d = Differences(st, gc); !d.empty()) return fail("at the start: " + d);
  while (!st.IsOver() && out.rolls < kMaxRolls) {
    int frames = 0;
    while (!ReadyToRoll(gc, o.overlap)) {
      if (++frames > kMaxFramesPerRoll) return fail("the engine does not come back to a roll: " + Board(st, &gc));
      e.Step(pm->Busy() ? kMoveFrame : kIdleFrame);
    }
    const rules::MatchState before = st;
    const int seat = st.SeatOnTurn();
    const int raw = 1 + draws.Below(6);
    ++out.rolls;
    std::ostringstream at;
    at << "roll " << out.rolls << " of seat " << seat << ", draw " << raw;

    eng::Rng().ForceNext(raw);
    DiceController* dice = session.Dice();
    dice->OnDiceTapped();
    if (eng::Rng().HasForced()) return fail(at.str() + ": the engine did not take the draw");
    const rules::RollOutcome roll = st.Roll(out.rolls == perturbAt ? raw % 6 + 1 : raw);
    if (!roll.ok()) return fail(at.str() + ": the pure state refused the roll: " + rules::ToString(roll.error));
    at << ", dice " << roll.dice;
    const int expected = roll.movable.empty() ? -1 : rules::ChooseMove(st, roll.dice);

    int chosen = -1;  // the pin the engine moved
    frames = 0;
    bool rolled = false;
    while (!(ReadyToRoll(gc, o.overlap) || Over(gc))) {
      if (++frames > kMaxFramesPerRoll) return fail(at.str() + ": the engine hangs: " + Board(st, &gc));
      e.Step(pm->Busy() ? kMoveFrame : kIdleFrame);
      if (!rolled && !dice->Rolling()) {
        rolled = true;
        if (dice->DiceNumber != roll.dice)
          return fail(at.str() + ": the engine's dice shows " + std::to_string(dice->DiceNumber));
        if (!roll.thirdSix && session.NumberOfMovablePins != int(roll.movable.size()))
          return fail(at.str() + ": the engine offers " + std::to_string(session.NumberOfMovablePins) +
                      " pins, the state " + std::to_string(roll.movable.size()));
      }
      if (chosen < 0 && session.PinMove && pm->SelectedPin) {
        auto* cont = PinMovement::ContainerOf(pm->SelectedPin.get());
        for (size_t p = 0; cont && p < cont->Pins.size(); ++p)
          if (cont->Pins[p] == pm->SelectedPin) chosen = int(p);
        if (!cont || cont->ContanerIndex != seat) return fail(at.str() + ": the engine moved a pin of another seat");
      }
      if (chosen < 0 && !setup.computer[size_t(seat)] && AwaitingChoice(gc)) {
        // A person's tap, on a pin both sides offer.
        const int p = roll.movable[size_t(draws.Below(int(roll.movable.size())))];
        eng::Object* obj = gc.Container(seat)->Pins[size_t(p)].get();
        auto* h = Handler(obj);
        if (!h || !h->IsPinValidToClick) return fail(at.str() + ": pin " + std::to_string(p) + " is not offered by the engine");
        h->IsPinValidToClick = false;
        gc.SingleMovablePin = obj;
        pm->SelectedPin = obj;
        pm->SetSelectedPin();
        // Leaving home is a whole move at once: the pin is known now, not after the next frame.
        if (!session.PinMove) return fail(at.str() + ": the engine refused the tap on pin " + std::to_string(p));
        chosen = p;
      }
    }
    if (roll.movable.empty() != (chosen < 0))
      return fail(at.str() + (chosen < 0 ? ": the engine moved nothing" : ": the engine moved although no pin may"));
    if (chosen >= 0) {
      at << ", pin " << chosen;
      ++out.moves;
      if (setup.computer[size_t(seat)]) ++out.choices;
      if (setup.computer[size_t(seat)] && chosen != expected)
        return fail(at.str() + ": the computer seat chose pin " + std::to_string(chosen) + ", ChooseMove " +
                    std::to_string(expected) + "\n  before:" + Board(before, nullptr));
      const rules::MoveOutcome mv = st.Move(chosen);
      if (!mv.ok()) return fail(at.str() + ": the pure state refused the move: " + rules::ToString(mv.error));
      at << " " << mv.from << "->" << mv.to;
      if (!mv.captured.empty()) at << ", captured " << mv.captured.size();
      out.captures += long(mv.captured.size());
      out.sentHome += long(mv.sentHome.size());
    }
    // With --overlap a captured pin may still be on its way home here: the board is compared
    // at the next roll that finds no pin walking.
    if (o.overlap && pm->Busy()) continue;
    if (std::string d = Differences(st, gc); !d.empty())
      return fail(at.str() + ": " + d + "\n  before:" + Board(before, nullptr) + "\n  engine:" + Board(st, &gc) +
                  "\n  rules: " + Board(st, nullptr));
  }
  out.finished = st.IsOver();
  return out;
}

}  // namespace

static int Run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      Usage(nullptr);
      return 0;
    } else if (a == "--matches") {
      if (!tools::ParseCount(next(), 1, 100000000, o.matches)) return Usage("--matches takes a count from 1");
    } else if (a == "--from") {
      if (!tools::ParseCount(next(), 0, 100000000, o.from)) return Usage("--from takes a match number from 0");
    } else if (a == "--seed") {
      if (!tools::ParseSeed(next(), o.seed)) return Usage("--seed takes a whole number");
    } else if (a == "--perturb") {
      o.perturb = true;
    } else if (a == "--overlap") {
      o.overlap = true;
    } else {
      return Usage(("unknown option: " + a).c_str());
    }
  }

  eng::AudioDevice::Get().StayClosed(true);
  eng::log::SetQuiet(true);
  // The matches write preferences as the game does; they go to a private folder.
  std::filesystem::path dir;
  for (const std::string& base : {std::string("/dev/shm"), std::filesystem::temp_directory_path().string()}) {
    std::string tmpl = base + "/ludo-diff-XXXXXX";
    if (mkdtemp(tmpl.data())) {
      dir = tmpl;
      break;
    }
  }
  if (dir.empty()) {
    std::cerr << "ludo-diff: cannot make a temporary folder\n";
    return 1;
  }
  eng::SetPrefsFile(dir / "prefs.json");

  long agreed = 0, disagreed = 0, unfinished = 0, rolls = 0, moves = 0, captures = 0, choices = 0, sentHome = 0;
  std::string first;
  {
    eng::Engine e;
    scenes::RegisterAll(e);
    for (long i = o.from; i < o.from + o.matches; ++i) {
      const Config cfg = ConfigOf(i);
      const uint64_t seed = Draws{o.seed * 0x100000001B3ULL + uint64_t(i)}.Next();
      eng::ClearPlayedClipNames();
      const Outcome r = PlayOne(e, cfg, seed, o);
      rolls += r.rolls;
      moves += r.moves;
      captures += r.captures;
      choices += r.choices;
      sentHome += r.sentHome;
      if (!r.agreed) {
        ++disagreed;
        if (first.empty())
          first = "match " + std::to_string(i) + " (" + Describe(cfg) + "): " + r.detail;
      } else {
        ++agreed;
        if (!r.finished) ++unfinished;
      }
    }
    scenes::ResetSharedState();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  std::printf("matches: %ld (from %ld, seed %llu)\n", o.matches, o.from, static_cast<unsigned long long>(o.seed));
  std::printf("agreed: %ld\n", agreed);
  std::printf("disagreed: %ld\n", disagreed);
  std::printf("agreed but unfinished after %ld rolls: %ld\n", kMaxRolls, unfinished);
  std::printf("rolls compared: %ld\n", rolls);
  std::printf("moves: %ld, captured pins: %ld, computer choices: %ld, pins sent home by finished seats: %ld\n",
              moves, captures, choices, sentHome);
  if (!first.empty()) std::printf("first disagreement: %s\n", first.c_str());
  return disagreed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  return eng::RunMain("ludo-diff", [&] { return Run(argc, argv); });
}
