#include "scenes/GameSetup.h"

#include "board/ExitGameHandeller.h"
#include "board/GameController.h"
#include "board/GameSoundManger.h"
#include "common/Constants.h"
#include "common/Utility.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Tween.h"
#include "engine/ui/EventSystem.h"
#include "scenes/GamePlayScene.h"

namespace scenes {

void RegisterAll(eng::Engine& e) {
  // Guarded so that a repeated call on one engine adds no second event system.
  if (!e.GetSystem<eng::EventSystem>()) e.AddSystem<eng::EventSystem>();
  eng::Tweens::Of(e);
  GameSoundManger::Ensure(e);
  e.scenes().Register(Constants::Scene_GamePlayScene, BuildGamePlayScene);
}

void ApplyOfflineMatch(const OfflineMatch& m) {
  Constants::GamePlay = Constants::GamePlay_Local;
  Constants::GameMode = m.mode;
  if (!m.type.empty()) Constants::GameType = m.type;
  Constants::IsTeamUpEnabled = m.teamUp;
  // A negative stake counts as 0 here: the current one stays.
  if (m.bet > 0) Constants::UserBetAmount = m.bet;
  Utility::NumberOfPlayersPlaying = m.players;
  eng::Prefs().SetInt("Players", m.players);
  std::vector<std::pair<int, std::string>> names;
  // Every seat gets a name, whatever the player count.
  for (int i = 0; i < 4; ++i)
    names.emplace_back(i, m.names[size_t(i)].empty() ? Utility::DefaultPlayerName(i) : m.names[size_t(i)]);
  Utility::SetPlayerNameList(names);
  Utility::SetPlayerSeletedColorList(m.colors);
}

void ResetSharedState() {
  Constants::ResetSharedState();
  Utility::ResetSharedState();
  ExitGameHandeller::GameModePanelToOpen = 0;
}

}  // namespace scenes
