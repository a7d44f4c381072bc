#include "board/ExitGameHandeller.h"

int ExitGameHandeller::GameModePanelToOpen = 0;
