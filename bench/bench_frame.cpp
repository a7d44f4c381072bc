// Times one frame of the play scene (four seats, the turn highlight running): headless with
// the null renderer on the virtual clock, and with the SDL2 renderer (under a virtual display
// when there is no screen: xvfb-run -a build/bench_frame). Prints microseconds per frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/sdl/SdlBackend.h"
#include "scenes/GameSetup.h"

namespace {

double TimeFrames(eng::Engine& e, int frames) {
  for (int i = 0; i < 30; ++i) e.Step(1.0f / 60.0f);  // warm up: first frames build caches
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) e.Step(1.0f / 60.0f);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
}

void Setup() {
  scenes::ResetSharedState();
  scenes::OfflineMatch m;
  m.players = 4;
  scenes::ApplyOfflineMatch(m);
}

}  // namespace

static int Run(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  eng::log::SetQuiet(true);
  const auto dir = std::filesystem::temp_directory_path() / "ludo-bench-frame";
  std::filesystem::create_directories(dir);
  eng::SetPrefsFile(dir / "prefs.json");

  {
    Setup();
    eng::Engine e;
    scenes::RegisterAll(e);
    e.scenes().LoadScene(Constants::Scene_GamePlayScene);
    const double us = TimeFrames(e, frames);
    std::printf("headless frame (null renderer): %.1f us/frame over %d frames (%.0fx faster than 60 fps)\n",
                us, frames, (1e6 / 60.0) / us);
  }
  {
    Setup();
    eng::SdlOptions so;
    so.width = 540;
    so.height = 960;
    so.vsync = false;
    so.hidden = std::getenv("DISPLAY") == nullptr;
    auto sdl = eng::SdlBackend::Create(so);
    if (!sdl) {
      std::printf("sdl frame: skipped (no SDL renderer available)\n");
      return 0;
    }
    eng::SdlBackend* raw = sdl.get();
    eng::Engine e(std::move(sdl));
    scenes::RegisterAll(e);
    e.scenes().LoadScene(Constants::Scene_GamePlayScene);
    const int n = std::max(1, frames / 10);
    const double us = TimeFrames(e, n);
    const auto& st = raw->LastFrameStats();
    std::printf("sdl frame (%s, 540x960): %.1f us/frame (%.0f fps) over %d frames, %zu triangles, %zu ui elements\n",
                so.hidden ? "offscreen" : "window", us, 1e6 / us, n, st.triangles, st.uiElements);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

int main(int argc, char** argv) {
  return eng::RunMain("bench_frame", [&] { return Run(argc, argv); });
}
