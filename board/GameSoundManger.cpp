#include "board/GameSoundManger.h"

#include "board/SoundClips.h"
#include "common/Constants.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"

GameSoundManger* GameSoundManger::instance = nullptr;
GameSoundManger* GameSoundManger::instance_ = nullptr;

void GameSoundManger::SoundSource::Play() {
  player_.Play();
  if (!player_.Loop() && !(player_.Volume() > 0.0f)) player_.Stop();
}

GameSoundManger* GameSoundManger::Instance() { return instance_; }

GameSoundManger& GameSoundManger::Ensure(eng::Engine& engine) {
  if (instance_ != nullptr) return *instance_;
  eng::Object& obj = engine.CreateObject("GameSoundManger");
  return obj.AddComponent<GameSoundManger>();  // Awake keeps it across scene loads
}

GameSoundManger::GameSoundManger() {
  SoundButtonClick.SetClip(SoundClips::Named("SoundButtonClick"));
  SoundBgMusic.SetClip(SoundClips::Named("SoundBgMusic"));
  SoundGameStart.SetClip(SoundClips::Named("SoundGameStart"));
  WinnerScreen.SetClip(SoundClips::Named("WinnerScreen"));
  PinMove.SetClip(SoundClips::Named("PinMove"));
  DiceRoll.SetClip(SoundClips::Named("DiceRoll"));
  StopPoint.SetClip(SoundClips::Named("StopPoint"));
  WinBox.SetClip(SoundClips::Named("WinBox"));
  BiteSound.SetClip(SoundClips::Named("BiteSound"));
  Got6OnDice.SetClip(SoundClips::Named("Got6OnDice"));
  SoundBgMusic.SetLoop(true);
}

void GameSoundManger::Awake() {
  if (instance_ != nullptr && instance_ != this) {
    // A scene that brings its own manager keeps the one already running.
    object().Destroy();
    return;
  }
  instance_ = this;
  eng::Object* root = &object();
  while (root->Parent() != nullptr && root->Parent()->Parent() != nullptr) root = root->Parent();
  if (root->Parent() != nullptr) engine().DontDestroyOnLoad(*root);
  // Without a usable device the game runs silent; the sources still record what they play.
  eng::AudioDevice::Get().Open();
}

void GameSoundManger::Start() {
  instance = this;
  // Volumes first, so the music's first buffer is already at the level the setting asks for.
  ApplySoundSetting();
  SoundBgMusic.Play();
}

void GameSoundManger::Update() {
  eng::KeepScreenAwake();
  ApplySoundSetting();
}

void GameSoundManger::OnDestroy() {
  if (instance == this) instance = nullptr;
  if (instance_ == this) instance_ = nullptr;
}

bool GameSoundManger::SoundIsOn() { return eng::Prefs().GetInt("SoundOn") == 0; }

void GameSoundManger::ApplySoundSetting() {
  // Runs every frame; the levels only change when the setting or the scene does.
  if (!SoundIsOn()) {
    if (applied_ != Levels::Off) StopGameMusic();
  } else if (applied_ != (InPlayScene() ? Levels::PlayScene : Levels::Menu)) {
    PlayGameMusic();
  }
}

bool GameSoundManger::InPlayScene() {
  return eng::ActiveSceneName() == Constants::Scene_GamePlayScene;
}

void GameSoundManger::PlayGameMusic() {
  const bool inPlayScene = InPlayScene();
  applied_ = inPlayScene ? Levels::PlayScene : Levels::Menu;
  // Each source gets its level once: the mixer applies a change at once, so passing the music
  // through 1 on the way to 0.5 could be heard.
  for (SoundSource* source : Sources())
    source->SetVolume(source != &SoundBgMusic ? 1.0f : inPlayScene ? 0.0f : kBgMusicVolume);
}

void GameSoundManger::StopGameMusic() {
  applied_ = Levels::Off;
  for (SoundSource* source : Sources()) source->SetVolume(0.0f);
}

void GameSoundManger::PlayButtonClick() { SoundButtonClick.Play(); }

std::array<GameSoundManger::SoundSource*, 10> GameSoundManger::Sources() {
  return {&SoundButtonClick, &SoundBgMusic, &SoundGameStart, &WinnerScreen, &PinMove,
          &DiceRoll,         &StopPoint,    &WinBox,         &BiteSound,    &Got6OnDice};
}
