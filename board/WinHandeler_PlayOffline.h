// The offline win popup: the winners' names.
#pragma once

#include <vector>

#include "engine/Component.h"

namespace eng {
class Text;
}

class WinHandeler_PlayOffline : public eng::Behaviour {
 public:
  std::vector<eng::Text*> WinnerPlayersName;
};
