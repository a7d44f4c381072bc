// The match's sound effects, played through the application's sound manager (which applies
// the sound setting). Nothing plays when no manager exists.
#pragma once

enum class GameSound {
  PinMove, DiceRoll, StopPoint, WinBox, BiteSound, Got6OnDice,
  SoundGameStart,  // once per match, as its first turn begins
  WinnerScreen,    // as the win popup shows
};

void PlayGameSound(GameSound sound);
