// Plays whole offline matches headless on the virtual clock (the first offered pin is always
// chosen) and prints the real time per match, for two, three and four seats and a team-up
// match. Usage: bench_match [matches per setting, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "scenes/GameSetup.h"
#include "scenes/MatchDriver.h"

// Each setting plays n matches, every one in a fresh engine, and keeps one wall-clock time per
// match while rolls, simulated seconds and unfinished games are summed. Shared state is reset and
// the match applied before the engine loads the scene. Preferences go to a temporary directory
// that is removed at the end.
static int Run(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // The final 0 keeps a driver already set in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  eng::log::SetQuiet(true);
  const auto dir = std::filesystem::temp_directory_path() / "ludo-bench-match";
  std::filesystem::create_directories(dir);
  eng::SetPrefsFile(dir / "prefs.json");
  struct Setting {
    int players;
    bool teamUp;
    const char* label;
  };
  const Setting settings[] = {{2, false, "2 seats"}, {3, false, "3 seats"}, {4, false, "4 seats"},
                              {4, true, "4 seats, team-up"}};
  for (const Setting& s : settings) {
    std::vector<double> ms;
    long rolls = 0, unfinished = 0;
    double simulated = 0;
    for (int i = 0; i < n; ++i) {
      scenes::ResetSharedState();
      scenes::OfflineMatch m;
      m.players = s.players;
      m.teamUp = s.teamUp;
      scenes::ApplyOfflineMatch(m);
      // Match i gets the same seed in every setting (1000, 1001, ...), so reruns start from the
      // same random state.
      eng::Rng().Seed(uint64_t(1000 + i));
      const auto t0 = std::chrono::steady_clock::now();
      eng::Engine e;
      scenes::RegisterAll(e);
      e.scenes().LoadScene("GamePlay");
      e.Step(1.0f / 60.0f);
      const auto r = scenes::PlayOfflineMatch(e);
      // Read while the engine still exists: the time covers building it, loading and play, but not
      // its destruction.
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      rolls += r.rolls;
      simulated += r.simulatedSeconds;
      unfinished += r.finished ? 0 : 1;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    // n is at least 1, so ms is never empty; with 200 matches the median is index 100, the upper
    // of the two middle values.
    std::printf("%-17s %d matches: %.2f ms/match mean, %.2f median, %.2f max; %.0f rolls and %.0f simulated s per match; %ld unfinished\n",
                s.label, n, sum / n, ms[ms.size() / 2], ms.back(), double(rolls) / n, simulated / n, unfinished);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

int main(int argc, char** argv) {
  return eng::RunMain("bench_match", [&] { return Run(argc, argv); });
}
