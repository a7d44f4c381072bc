// The game's main thread: the one the engine was made on. Behaviours, callbacks, scene loads,
// sequences and the preference store run there and nowhere else (the engine has no locks);
// ENG_ASSERT_MAIN_THREAD catches a call from another thread.
#pragma once

#include "engine/Assert.h"

namespace eng {

// Makes the calling thread the main thread. The engine does this when it is created.
void SetMainThread();
// True on the main thread, and on any thread while no main thread was set (a test of a part of
// the engine that makes no engine).
bool OnMainThread();

}  // namespace eng

// ENG_ASSERT_MAIN_THREAD("what is called"): checks that the call came from the main thread.
#define ENG_ASSERT_MAIN_THREAD(what) ENG_ASSERT(::eng::OnMainThread(), what " runs on the main thread")
