/*
 * Turns a GameSound value into a Play call on the manager's matching source. The switch has no
 * default, so a new enumerator plays nothing until it gets its own case here.
 */
#include "board/GameSounds.h"

#include "board/GameSoundManger.h"

void PlayGameSound(GameSound sound) {
  GameSoundManger* m = GameSoundManger::instance;
  if (!m) return;
  switch (sound) {
    case GameSound::PinMove: m->PinMove.Play(); break;
    case GameSound::DiceRoll: m->DiceRoll.Play(); break;
    case GameSound::StopPoint: m->StopPoint.Play(); break;
    case GameSound::WinBox: m->WinBox.Play(); break;
    case GameSound::BiteSound: m->BiteSound.Play(); break;
    case GameSound::Got6OnDice: m->Got6OnDice.Play(); break;
    case GameSound::SoundGameStart: m->SoundGameStart.Play(); break;
    case GameSound::WinnerScreen: m->WinnerScreen.Play(); break;
  }
}
