// The out-of-line half of ENG_ASSERT (engine/Assert.h).
#pragma once

namespace eng::detail {
// Reports a failed check. Aborts where checks are on; otherwise logs it (once per place) and
// returns false, so the caller takes its fallback.
bool AssertFailed(const char* cond, const char* msg, const char* file, int line);
}  // namespace eng::detail
