#include "engine/ui/InputField.h"
