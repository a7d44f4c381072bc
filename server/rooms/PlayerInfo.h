#pragma once

#include <string>

#include "server/Json.h"

namespace server {

// A room participant as plug-ins see it.
struct PlayerInfo {
  int actor = 0;
  std::string userId;
  bool active = false;
  Json properties = Json::object();
};

}  // namespace server
