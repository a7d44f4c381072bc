#include "engine/ui/EventSystem.h"
