// Leaving a match and the rules popup's starting tab.
#pragma once

class ExitGameHandeller {
 public:
  // Tab the rules popup opens on: 0 Classic, 1 Master, 2 Quick.
  static int GameModePanelToOpen;
};
