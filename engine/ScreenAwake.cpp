#include <SDL.h>

#include "engine/Platform.h"

namespace eng {

// SDL keeps the screensaver off only once its video part is up (a headless run has none), so
// the call does nothing until then and is made once per process after.
void KeepScreenAwake() {
  static bool done = false;
  if (done || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_DisableScreenSaver();
  done = true;
}

}  // namespace eng
