#include "engine/ui/ScrollList.h"
