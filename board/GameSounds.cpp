#include "board/GameSounds.h"

void PlayGameSound(GameSound) {}
