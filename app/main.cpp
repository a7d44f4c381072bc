// ludo: the game. With a window by default; headless on a virtual clock with --headless;
// --scenario runs a scenario file and prints the state; --screenshot writes a frame and exits.
// --autoplay signs in, finds the chosen match through the menu and plays it to its results.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <iostream>
#include <string>

#include "engine/Engine.h"
#include "engine/FatalGuard.h"
#include "engine/FramePacer.h"
#include "engine/Localization.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/sdl/SdlBackend.h"
#include "common/Constants.h"
#include "common/Preferences.h"
#include "online/RPCController.h"
#include "online/RoomServiceManager.h"
#include "online/ServerAddress.h"
#include "scenes/ApplicationDialogManager.h"
#include "scenes/Autoplay.h"
#include "scenes/GameSetup.h"
#include "scenes/LanguageHandler.h"
#include "scenes/LoginScene.h"
#include "scenes/Menu.h"
#include "scenes/MenuScene.h"
#include "scenes/ScenarioRunner.h"
#include "scenes/SplashScene.h"
#include "services/ApplicationManager.h"
#include "services/RestClient.h"

namespace {

struct Options {
  bool headless = false;
  std::string scenario, screenshot, prefs;
  int frames = 12;
  double seconds = 0;  // headless: how long to run
  bool secondsGiven = false;
  scenes::OfflineMatch match;
  bool matchChosen = false;  // --players, --mode or --team-up: straight into a match
  std::string scene;         // --scene; empty: the splash, or the match when one is chosen
  std::string server;        // --server; empty: the preference, else the loopback server
  std::string language;      // --language; empty: English
  int width = 540, height = 960;  // --window WxH
  std::string autoplay;           // --autoplay TYPE:MODE:STAKE
  std::string email, passwordFile;
  bool guest = false;
  int tapDelayMs = 250;           // --tap-delay-ms: the autoplay's pause before each tap
  int holdSeconds = 0;            // --hold-seconds: the window stays up this long after the result
  int timeScale = 1;              // --time-scale: the autoplay's animations run this much faster
};

// The first line of `path` without its line end: the password of an autoplay sign-in. Never an
// argument (every user of the machine sees those in the process list).
bool ReadPassword(const std::string& path, std::string& out, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot read the password file " + path;
    return false;
  }
  std::getline(in, out);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  if (out.empty()) {
    why = "the password file " + path + " holds no password on its first line";
    return false;
  }
  return true;
}

int Usage(const char* msg) {
  if (msg) std::cerr << "ludo: " << msg << "\n";
  std::cerr << "usage: ludo [--scene Splash|Login|Menu|GamePlay] [--players 2|3|4] [--team-up] [--mode Classic|Quick|Master]\n"
               "            [--headless [--seconds S] | --scenario FILE.json [--prefs FILE]]\n"
               "            [--screenshot FILE.png [--frames N]] [--server ws://HOST:PORT]\n"
               "            [--window WxH] [--language English|Hindi]\n"
               "            [--autoplay one_on_one|four_player:Classic|Quick:STAKE --server URL\n"
               "             (--email E --password-file F | --guest) [--seconds LIMIT] [--tap-delay-ms MS]\n"
               "             [--time-scale N] [--hold-seconds S]]\n";
  return 2;
}

bool ParseInt(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!end || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// Options that each parse but do not go together; null when the set is fine. Said before
// anything starts, rather than one of them being dropped in silence.
const char* Conflict(const Options& o) {
  if (o.match.teamUp && o.match.players != 4)
    return "--team-up needs four players: two teams of two (leave out --players or give --players 4)";
  if (o.headless && !o.screenshot.empty())
    return "--screenshot cannot go with --headless: headless draws nothing, so there is no picture to save";
  if (o.secondsGiven && !o.headless && o.autoplay.empty())
    return "--seconds needs --headless (or --autoplay, as its time limit): a window runs until it is closed";
  return nullptr;
}

}  // namespace

// Runs the autoplay to its end on the wall clock, with a window or headless: the server answers in
// real time, so the virtual clock of a headless run follows the real one here. Prints the result
// line and returns 0, or a message and 1 on a failure or after `limit` seconds.
static int RunAutoplay(eng::Engine& engine, Autoplay::Settings settings, double limit, bool headless, double hold) {
  Autoplay& player = Autoplay::Create(engine, std::move(settings));
  std::string failure;
  player.OnResult = [](const std::string& line) { std::cout << line << std::endl; };
  player.OnFailure = [&failure](const std::string& why) { failure = why; };
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  eng::FramePacer pacer;  // a window keeps to the display's pace
  while (!player.Finished() && !engine.QuitRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - start).count() > limit) {
      player.Fail("no result within " + std::to_string(int(limit)) + " seconds");
      break;
    }
    const float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    engine.Step(std::min(dt, 0.1f));
    // Headless nothing waits for a display: a short sleep keeps the loop from spinning.
    if (headless)
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    else
      pacer.EndFrame(engine.backend().RefreshRate());
  }
  // The results stay on screen for a person (or a screenshot) to read.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hold);
       player.Succeeded() && std::chrono::steady_clock::now() < end && !engine.QuitRequested();) {
    const auto now = std::chrono::steady_clock::now();
    engine.Step(std::min(std::chrono::duration<float>(now - last).count(), 0.1f));
    last = now;
    if (headless)
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    else
      pacer.EndFrame(engine.backend().RefreshRate());
  }
  if (player.Succeeded()) return 0;
  std::cerr << "ludo: autoplay: " << (failure.empty() ? "the window was closed" : failure) << "\n";
  return 1;
}

static int Run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--team-up") {
      o.match.teamUp = true;
      o.matchChosen = true;
    } else if (a == "--players") {
      const char* v = next();
      if (!v || !ParseInt(v, 2, 4, o.match.players)) return Usage("--players takes 2, 3 or 4");
      o.matchChosen = true;
    } else if (a == "--mode") {
      const char* v = next();
      if (!v || (std::strcmp(v, "Classic") && std::strcmp(v, "Quick") && std::strcmp(v, "Master")))
        return Usage("--mode takes Classic, Quick or Master");
      o.match.mode = v;
      o.matchChosen = true;
    } else if (a == "--scene") {
      const char* v = next();
      if (!v || (std::strcmp(v, "Splash") && std::strcmp(v, "Login") && std::strcmp(v, "Menu") && std::strcmp(v, "GamePlay")))
        return Usage("--scene takes Splash, Login, Menu or GamePlay");
      o.scene = v;
    } else if (a == "--scenario") {
      const char* v = next();
      if (!v) return Usage("--scenario takes a file");
      o.scenario = v;
    } else if (a == "--prefs") {
      const char* v = next();
      if (!v) return Usage("--prefs takes a file");
      o.prefs = v;
    } else if (a == "--screenshot") {
      const char* v = next();
      if (!v) return Usage("--screenshot takes a file");
      o.screenshot = v;
    } else if (a == "--frames") {
      const char* v = next();
      if (!v || !ParseInt(v, 1, 100000, o.frames)) return Usage("--frames takes a count");
    } else if (a == "--seconds") {
      const char* v = next();
      int s = 0;
      if (!v) return Usage("--seconds takes a whole number of seconds, 0 to 86400");
      if (!ParseInt(v, 0, 86400, s))
        return Usage(("--seconds takes a whole number of seconds, 0 to 86400, not " + std::string(v)).c_str());
      o.seconds = s;
      o.secondsGiven = true;
    } else if (a == "--server") {
      const char* v = next();
      if (!v || !ServerAddress::Parse(v))
        return Usage("--server takes an address like ws://HOST:PORT, wss://HOST:PORT or https://HOST:PORT");
      o.server = v;
    } else if (a == "--window") {
      const char* v = next();
      const char* x = v ? std::strchr(v, 'x') : nullptr;
      if (!x || !ParseInt(std::string(v, size_t(x - v)).c_str(), 200, 8192, o.width) ||
          !ParseInt(x + 1, 200, 8192, o.height))
        return Usage("--window takes WIDTHxHEIGHT, each 200 to 8192");
    } else if (a == "--language") {
      const char* v = next();
      if (!v || (std::strcmp(v, "English") && std::strcmp(v, "Hindi"))) return Usage("--language takes English or Hindi");
      o.language = v;
    } else if (a == "--autoplay") {
      const char* v = next();
      if (!v) return Usage("--autoplay takes a match like one_on_one:Classic:100");
      std::string why;
      if (!Autoplay::Match::Parse(v, &why)) return Usage(("--autoplay: " + why).c_str());
      o.autoplay = v;
    } else if (a == "--email") {
      const char* v = next();
      if (!v || !*v) return Usage("--email takes an address");
      o.email = v;
    } else if (a == "--password-file") {
      const char* v = next();
      if (!v || !*v) return Usage("--password-file takes a file");
      o.passwordFile = v;
    } else if (a == "--password") {
      return Usage("--password is refused: every user sees arguments in the process list; use --password-file");
    } else if (a == "--tap-delay-ms") {
      const char* v = next();
      if (!v || !ParseInt(v, 0, 10000, o.tapDelayMs)) return Usage("--tap-delay-ms takes 0 to 10000");
    } else if (a == "--time-scale") {
      const char* v = next();
      if (!v || !ParseInt(v, 1, 20, o.timeScale)) return Usage("--time-scale takes 1 to 20");
    } else if (a == "--hold-seconds") {
      const char* v = next();
      if (!v || !ParseInt(v, 0, 600, o.holdSeconds)) return Usage("--hold-seconds takes 0 to 600");
    } else if (a == "--guest") {
      o.guest = true;
    } else if (a == "--help" || a == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }

  if (const char* why = Conflict(o)) return Usage(why);

  // Headless runs make no sound: the silent driver avoids probing the machine's audio.
  if (o.headless) setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Before a match or a scenario is set up: the seats nobody named take their names in this language.
  if (!o.language.empty() && !eng::Loc().Load(o.language)) std::cerr << "ludo: no texts for " << o.language << "\n";
  if (!o.scenario.empty()) {
    scenes::ScenarioOptions so{o.prefs, {}, {}};
    if (!o.headless) {
      if (o.screenshot.empty()) return Usage("--scenario needs --headless or --screenshot");
      // A picture of the scenario's last state, drawn by the real renderer.
      so.backend = [width = o.width, height = o.height] {
        eng::SdlOptions w;
        w.width = width;
        w.height = height;
        w.vsync = false;
        w.hidden = std::getenv("DISPLAY") == nullptr;
        return std::unique_ptr<eng::Backend>(eng::SdlBackend::Create(w));
      };
      const std::string shot = o.screenshot;
      so.after = [shot](eng::Engine& e) {
        e.Step(1.0f / 60.0f);
        if (!e.backend().SaveScreenshot(shot)) std::cerr << "ludo: could not write " << shot << "\n";
      };
    }
    return scenes::RunScenarioFile(o.scenario, so, std::cout, std::cerr);
  }

  Autoplay::Settings autoplay;
  if (!o.autoplay.empty()) {
    autoplay.match = *Autoplay::Match::Parse(o.autoplay, nullptr);
    if (o.server.empty()) return Usage("--autoplay needs --server");
    if (o.guest == !o.email.empty()) return Usage("--autoplay needs either --email with --password-file, or --guest");
    if (!o.guest) {
      std::string why;
      if (o.passwordFile.empty()) return Usage("--email needs --password-file");
      if (!ReadPassword(o.passwordFile, autoplay.password, why)) return Usage(why.c_str());
      autoplay.email = o.email;
    }
    autoplay.guest = o.guest;
    autoplay.tapDelay = o.tapDelayMs / 1000.0;
  } else if (o.guest || !o.email.empty() || !o.passwordFile.empty()) {
    return Usage("--email, --password-file and --guest go with --autoplay");
  }

  if (!o.prefs.empty()) {
    std::string why;
    if (!eng::ValidatePrefsFile(o.prefs, &why)) {
      std::cerr << "ludo: preferences " << o.prefs << ": " << why << "\n";
      return 2;
    }
    eng::SetPrefsFile(o.prefs);
  }
  // A player starts at the splash, through the start-up checks and the login to the menu.
  const bool sceneChosen = !o.scene.empty();
  if (o.scene.empty()) o.scene = o.matchChosen ? Constants::Scene_GamePlayScene : Constants::Scene_SplashScene;
  // The seats nobody named take their names in the language of the run: the stored one unless
  // --language (loaded above) says otherwise.
  if (o.language.empty()) eng::Loc().Load(LanguageHandler::LanguageName(LanguageHandler::StoredIndex()));
  if (o.scene == Constants::Scene_GamePlayScene) scenes::ApplyOfflineMatch(o.match);

  std::unique_ptr<eng::Backend> backend;
  if (o.headless) {
    backend = std::make_unique<eng::NullBackend>(eng::Vec2{float(o.width), float(o.height)});
  } else {
    eng::SdlOptions so;
    so.width = o.width;
    so.height = o.height;
    so.hidden = !o.screenshot.empty() && std::getenv("DISPLAY") == nullptr;
    so.vsync = o.screenshot.empty();
    // A window shown to a person: a frame that shows nothing new is not drawn again.
    so.skipUnchangedFrames = o.screenshot.empty();
    auto sdl = eng::SdlBackend::Create(so);
    if (!sdl) {
      std::cerr << "ludo: cannot open a window (see the log); try --headless\n";
      return 1;
    }
    backend = std::move(sdl);
  }
  eng::Engine engine(std::move(backend));
  // The stored language for the whole run; --language overrides it for this run only.
  LanguageHandler::Create(engine);
  if (!o.language.empty() && !eng::Loc().Load(o.language)) std::cerr << "ludo: no texts for " << o.language << "\n";
  // Avatars and flags by address come through the picture cache.
  ApplicationManager::Install();
  // The web RPC controller lives for the whole run beside the room service wrapper it sends
  // through; it takes the wrapper's answers and push messages from its first frame on.
  RPCController::Create(engine);
  // The room service and the HTTP API of one server; the game version goes with every connect.
  if (RoomServiceManager::Instance) ServerAddress::Choose(o.server).Apply(*RoomServiceManager::Instance);
  // The HTTP API client for the whole run (the menu's stake and guest registration use it).
  {
    eng::Object& rest = engine.CreateObject("RestClient");
    engine.DontDestroyOnLoad(rest);
    rest.AddComponent<RestClient>();
  }
  scenes::RegisterAll(engine);
  engine.scenes().Register(Constants::Scene_SplashScene, scenes::BuildSplashScene);
  engine.scenes().Register(Constants::Scene_MenuScene, scenes::BuildMenuScene);
  engine.scenes().Register(Constants::Scene_LoginScene, scenes::BuildLoginScene);
  // The application's dialogs and busy overlay, over every scene for the whole run.
  ApplicationDialogManager::Create(engine);
  // Opened straight with --scene Menu, the menu shows a user who never signed in (no stored
  // profile to play online with) the offline set-up, as the login's guest entry would.
  // An autoplay signs in before it opens the menu.
  Menu::ShowPlayOfflineOnStart = o.autoplay.empty() && sceneChosen && o.scene == Constants::Scene_MenuScene &&
                                 Preferences::GetUserId().empty();
  // The scaled clock drives the animations and pauses of the scene (dice spin, pin walks); the
  // server's timers and the network stay on the wall clock, so a faster scale only shortens
  // what the client shows.
  engine.time().timeScale = float(o.timeScale);
  if (!o.autoplay.empty()) return RunAutoplay(engine, std::move(autoplay), o.seconds > 0 ? o.seconds : 600, o.headless,
                                                  o.holdSeconds);
  engine.scenes().LoadScene(o.scene);

  if (!o.screenshot.empty()) {
    for (int f = 0; f < o.frames; ++f) engine.Step(1.0f / 60.0f);
    if (!engine.backend().SaveScreenshot(o.screenshot)) {
      std::cerr << "ludo: could not write " << o.screenshot << "\n";
      return 1;
    }
    return 0;
  }
  if (o.headless) {
    engine.Advance(o.seconds);
    return 0;
  }
  // At the display's pace, not as fast as the machine can go (see FramePacer).
  eng::FramePacer pacer;
  auto last = std::chrono::steady_clock::now();
  while (!engine.QuitRequested()) {
    const auto now = std::chrono::steady_clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    engine.Step(std::min(dt, 0.1f));
    pacer.EndFrame(engine.backend().RefreshRate());
  }
  return 0;
}

int main(int argc, char** argv) {
  return eng::RunMain("ludo", [&] { return Run(argc, argv); });
}
