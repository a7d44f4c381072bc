// Audio for the game: clips, the output device, players, and a small synthesizer so the game's
// short sounds can be made at start-up instead of shipped as files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/AudioClip.h"
#include "engine/AudioDevice.h"
#include "engine/AudioPlayer.h"

namespace eng {

enum class Waveform { kSine, kTriangle, kSquare };

// A tone of `seconds` at `freqHz`, peak amplitude `volume` (0..1) of full scale.
// glideToHz > 0 slides the pitch smoothly (exponentially) to that frequency by the end.
// The envelope rises linearly over attackSeconds and fades over the last decaySeconds, so the
// clip starts and ends at silence without a click. Out-of-range arguments are clamped
// (at most 30 s; frequencies stay below the Nyquist limit).
std::vector<int16_t> SynthTone(float freqHz, float seconds, float volume, int sampleRate = 44100,
                               float glideToHz = 0.0f, float attackSeconds = 0.005f,
                               float decaySeconds = 0.08f, Waveform waveform = Waveform::kSine);

// Adds `add` into `into` starting at sample `atSample`, growing `into` as needed and
// saturating instead of wrapping — for chords and short melodies built from tones.
void MixSamples(std::vector<int16_t>& into, const std::vector<int16_t>& add, size_t atSample,
                float gain = 1.0f);

// Silence of the given length, e.g. a pause between two notes.
std::vector<int16_t> Silence(float seconds, int sampleRate = 44100);

}  // namespace eng
