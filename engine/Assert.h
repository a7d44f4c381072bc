// Checks of what the code assumes. A failed check is a bug: in builds with checks on (debug and
// the test builds) it logs the message with file and line and aborts, so a test catches it; in a
// release build it logs the message once and the caller goes on with its safe fallback.
#pragma once

#include "engine/AssertImpl.h"

// ENG_ASSERT(cond, "what was assumed"): evaluates cond once.
#define ENG_ASSERT(cond, msg) \
  ((cond) ? true : ::eng::detail::AssertFailed(#cond, msg, __FILE__, __LINE__))
