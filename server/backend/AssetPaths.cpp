#include "server/backend/AssetPaths.h"

namespace server::backend {

// Only this file sees the source folder, so moving the tree rebuilds it alone.
const char* DefaultAssetsDir() {
  return LUDO_SERVER_ASSETS_DIR;
}

}  // namespace server::backend
