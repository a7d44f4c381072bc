#pragma once
#include "engine/Graphics.h"
