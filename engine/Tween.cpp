#include "engine/Tween.h"
