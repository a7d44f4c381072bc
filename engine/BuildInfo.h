// What the build knows about itself. The values are compiled into one translation unit only,
// so a version bump rebuilds that file and relinks, and nothing else.
#pragma once

namespace eng::build {

// The version of this build, e.g. "0.1.0".
const char* Version();
// The source tree the build was made from; the last place the game looks for its assets.
const char* SourceDir();

}  // namespace eng::build
