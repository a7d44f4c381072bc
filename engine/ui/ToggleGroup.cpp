#include "engine/ui/ToggleGroup.h"
