#include "engine/ui/Toggle.h"
