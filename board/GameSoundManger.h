// The application's one sound manager: it lives from start-up to exit across every scene, holds
// the game's ten sound sources and applies the stored sound setting to them every frame.
//
// The setting is the preference "SoundOn", whose sense is inverted against its name: 0 (or
// absent) means sound on, anything else means the user switched sound off. With sound on the
// background music plays at half volume outside the play scene and is muted inside it, and
// every other source is at full volume; with sound off all ten are at 0.
//
// Callers play effects through `GameSoundManger::instance` (set when the manager starts), e.g.
// `if (auto* s = GameSoundManger::instance) s->PinMove.Play();`.
#pragma once

#include <array>
#include <memory>

#include "engine/Audio.h"
#include "engine/Component.h"

namespace eng {
class Engine;
}

class GameSoundManger : public eng::Behaviour {
 public:
  // One audio source: a clip, a volume and a loop flag; Play starts the clip from its start.
  //
  // Every Play is recorded in eng::PlayedClipNames() under the clip's name, whether or not it
  // is heard. A one-shot asked to play at volume 0 (sound switched off) is recorded and then
  // halted at once: it never reaches the speaker, and it cannot become audible half-way if
  // sound is switched back on. A looping source keeps running at volume 0 — the mixer then
  // outputs silence — so that it is heard again as soon as its volume is raised.
  class SoundSource {
   public:
    SoundSource() = default;
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    void SetClip(std::shared_ptr<eng::AudioClip> clip) { player_.SetClip(std::move(clip)); }
    const std::shared_ptr<eng::AudioClip>& Clip() const { return player_.Clip(); }

    void Play();
    void Stop() { player_.Stop(); }
    // True while the mixer runs the clip (never without an open audio device).
    bool IsPlaying() const { return player_.IsPlaying(); }
    // Running on the mixer at a volume above 0: what the user can actually hear.
    bool IsAudible() const { return IsPlaying() && Volume() > 0.0f; }

    // 0..1, clamped; applies to a sound already playing too.
    void SetVolume(float volume) { player_.SetVolume(volume); }
    float Volume() const { return player_.Volume(); }

    // Takes effect at the next Play().
    void SetLoop(bool loop) { player_.SetLoop(loop); }
    bool Loop() const { return player_.Loop(); }

   private:
    eng::AudioPlayer player_;
  };

  static constexpr float kBgMusicVolume = 0.5f;

  // The manager every caller uses; set when the manager starts, cleared when it is destroyed.
  static GameSoundManger* instance;
  // The single manager, set as soon as it is created (before it starts); null when none.
  static GameSoundManger* Instance();
  // The manager, created on an object "GameSoundManger" kept across scene loads when none
  // exists yet. `instance` is set when it starts, on the next frame.
  static GameSoundManger& Ensure(eng::Engine& engine);

  SoundSource SoundButtonClick;
  SoundSource SoundBgMusic;    // loops; started by the manager itself when it starts
  SoundSource SoundGameStart;
  SoundSource WinnerScreen;
  SoundSource PinMove;
  SoundSource DiceRoll;
  SoundSource StopPoint;
  SoundSource WinBox;
  SoundSource BiteSound;
  SoundSource Got6OnDice;

  // Gives every source its synthesized clip (see SoundClips).
  GameSoundManger();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Sound on: background music at 0.5 (0 while the play scene "GamePlay" is active), every
  // other source at 1.
  void PlayGameMusic();
  // Sound off: all ten sources at 0.
  void StopGameMusic();
  // The button click from its start; the current volumes decide whether it is heard.
  void PlayButtonClick();

  // True when the stored setting says sound is on ("SoundOn" is 0 or absent).
  static bool SoundIsOn();

  // The ten sources in declaration order, for code that treats them alike.
  std::array<SoundSource*, 10> Sources();

 private:
  void ApplySoundSetting();
  static bool InPlayScene();
  // The levels last given to the sources, set by PlayGameMusic and StopGameMusic.
  enum class Levels { None, Off, Menu, PlayScene };
  Levels applied_ = Levels::None;

  static GameSoundManger* instance_;
};
