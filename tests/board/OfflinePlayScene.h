// The play scene of an offline match as the set-up popup starts it: the choices written, the
// scene loaded in a fresh engine and its first frame run, so the match is set up.
#pragma once

#include <memory>

#include "engine/Engine.h"
#include "scenes/GameSetup.h"

inline std::unique_ptr<eng::Engine> StartOfflinePlayScene(const scenes::OfflineMatch& match) {
  scenes::ApplyOfflineMatch(match);
  auto engine = std::make_unique<eng::Engine>();
  scenes::RegisterAll(*engine);
  engine->scenes().LoadScene("GamePlay");
  engine->Step(1 / 60.f);
  return engine;
}

#include "board/GameController.h"
#include "board/MatchSession.h"

// The running match of the play scene that is up.
inline MatchSession& PlaySession() { return *GameController::instance->Session; }
