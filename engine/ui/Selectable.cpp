#include "engine/ui/Selectable.h"
