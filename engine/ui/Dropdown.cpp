#include "engine/ui/Dropdown.h"
