// The sound of the indicator the menu shows while it looks for players: when the indicator is
// shown the searching sound starts (only with sound on: the stored "SoundOn" is 0), when it is
// hidden the sound stops. The sound loops for as long as the search lasts.
#pragma once

#include <memory>

#include "engine/AudioPlayer.h"
#include "engine/Component.h"

class PlayerSearchingScript : public eng::Behaviour {
 public:
  // The indicator shown last; null while none is shown.
  static PlayerSearchingScript* instance;
  // The name the play log records for the searching sound.
  static constexpr const char* kClipName = "SearchingSound";

  // The source to play; when none is set, the script's own source is used.
  eng::AudioPlayer* SearchingSound = nullptr;

  PlayerSearchingScript();

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // The source actually played (SearchingSound or the script's own).
  eng::AudioPlayer& Source();

  // The searching sound: soft rising pings, two a second, that loop without a seam.
  static std::shared_ptr<eng::AudioClip> SearchingClip();

 private:
  eng::AudioPlayer own_;
};
