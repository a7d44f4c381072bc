// What ENG_ASSERT (engine/Assert.h) calls when a check fails; include Assert.h, not this.
#pragma once

namespace eng::detail {

// Logs the failed check. With checks on it then aborts; otherwise it returns false, and logs a
// given check only the first time it fails.
bool AssertFailed(const char* cond, const char* msg, const char* file, int line);

}  // namespace eng::detail
