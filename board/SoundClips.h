// The game's ten sounds, synthesized in code rather than shipped as files: a soft button click,
// a looping background tune, two fanfares (match start, winner screen) and the match effects
// (pin hop, dice rattle, safe-cell chime, win-box arpeggio, capture "boing", six jingle).
//
// They are made once per process on first use and shared by every sound manager; each clip
// is named after the manager's source that plays it ("PinMove", "DiceRoll", ...), which is the
// name the engine's play log records. Every clip starts and ends at silence (no click when it
// starts or stops) and stays below full scale.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/AudioClip.h"

namespace SoundClips {

inline constexpr int kSampleRate = 44100;

// The ten clips in the order of the sound manager's sources: SoundButtonClick, SoundBgMusic,
// SoundGameStart, WinnerScreen, PinMove, DiceRoll, StopPoint, WinBox, BiteSound, Got6OnDice.
const std::vector<std::shared_ptr<eng::AudioClip>>& All();

// The clip of that name, or null when no clip has it.
std::shared_ptr<eng::AudioClip> Named(std::string_view name);

}  // namespace SoundClips
