/*
 * Hands out two macros, which the build must define as strings.
 */
#include "engine/BuildInfo.h"

namespace eng::build {

const char* Version() { return LUDO_VERSION; }
const char* SourceDir() { return LUDO_SOURCE_DIR; }

}  // namespace eng::build
