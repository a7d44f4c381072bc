#include "board/SoundClips.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/Audio.h"

namespace {

using Samples = std::vector<int16_t>;
using eng::Waveform;

constexpr int kRate = SoundClips::kSampleRate;

// Equal-tempered pitches of the notes the sounds use.
constexpr float F3 = 174.61f, G3 = 196.00f, A3 = 220.00f, B3 = 246.94f;
constexpr float C4 = 261.63f, D4 = 293.66f, E4 = 329.63f, G4 = 392.00f;
constexpr float C5 = 523.25f, D5 = 587.33f, E5 = 659.25f, F5 = 698.46f, G5 = 783.99f,
                A5 = 880.00f, B5 = 987.77f;
constexpr float C6 = 1046.50f, D6 = 1174.66f, E6 = 1318.51f, G6 = 1567.98f;

size_t At(float seconds) { return size_t(std::lround(double(seconds) * kRate)); }

// One note mixed into `out` at `start` seconds; a quiet octave partial brightens bell-like notes.
void Note(Samples& out, float start, float freq, float seconds, float volume,
          Waveform wave = Waveform::kSine, float attack = 0.005f, float decay = 0.08f,
          float octaveGain = 0.0f) {
  eng::MixSamples(out, eng::SynthTone(freq, seconds, volume, kRate, 0.0f, attack, decay, wave),
                  At(start));
  if (octaveGain > 0.0f)
    eng::MixSamples(out,
                    eng::SynthTone(2.0f * freq, seconds * 0.7f, volume * octaveGain, kRate, 0.0f,
                                   attack, decay * 0.7f),
                    At(start));
}

// A burst of softened noise, the "wood" of a dice hitting the board. A fixed seed keeps the
// clip the same on every run, and the squared fade brings it to silence on its last sample.
Samples NoiseBurst(float seconds, float volume, uint32_t seed) {
  const size_t n = At(seconds);
  Samples out(n, 0);
  double low = 0.0;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double white = double(seed >> 8) / double(1u << 23) - 1.0;  // -1..1
    low += 0.35 * (white - low);  // one-pole low-pass: a knock rather than a hiss
    const double attack = std::min(1.0, double(i) / (0.001 * kRate));
    const double fade = double(n - 1 - i) / double(n > 1 ? n - 1 : 1);
    out[i] = int16_t(std::lround(32767.0 * volume * attack * fade * fade * low));
  }
  return out;
}

Samples ButtonClick() {
  // A short, soft tap: a high blip that drops a little, over a gentle body.
  Samples out = eng::SynthTone(1900.0f, 0.05f, 0.28f, kRate, 1200.0f, 0.001f, 0.04f);
  eng::MixSamples(out, eng::SynthTone(620.0f, 0.04f, 0.14f, kRate, 0.0f, 0.001f, 0.035f,
                                      Waveform::kTriangle),
                  0);
  return out;
}

Samples BgMusic() {
  // Six seconds, four chords of 1.5 s (C, Am, F, G) under a soft triangle melody. It starts
  // and ends at silence, so looping it joins without a click.
  constexpr float kBar = 1.5f;
  constexpr float kStep = kBar / 4.0f;
  Samples out = eng::Silence(4.0f * kBar, kRate);
  const float chords[4][3] = {{C4, E4, G4}, {A3, C4, E4}, {F3, A3, C4}, {G3, B3, D4}};
  const float melody[4][4] = {{E5, G5, C6, G5}, {E5, A5, C6, A5}, {F5, A5, C6, A5},
                              {D5, G5, B5, G5}};
  for (int bar = 0; bar < 4; ++bar) {
    const float start = float(bar) * kBar;
    // Chords overlap the next one a little, so the pad does not dip between bars; the last
    // one ends exactly at the end of the loop.
    const float length = bar == 3 ? kBar : kBar + 0.15f;
    for (float f : chords[bar]) Note(out, start, f, length, 0.055f, Waveform::kSine, 0.25f, 0.5f);
    Note(out, start, chords[bar][0] / 2.0f, length, 0.07f, Waveform::kTriangle, 0.05f, 0.5f);
    for (int k = 0; k < 4; ++k)
      Note(out, start + float(k) * kStep, melody[bar][k], 0.3f, 0.06f, Waveform::kTriangle,
           0.01f, 0.24f);
  }
  out.resize(At(4.0f * kBar), 0);
  return out;
}

Samples GameStart() {
  // Rising G-C-E, then a held C major chord: "let's go".
  Samples out;
  Note(out, 0.00f, G4, 0.11f, 0.24f, Waveform::kTriangle, 0.004f, 0.05f);
  Note(out, 0.09f, C5, 0.11f, 0.24f, Waveform::kTriangle, 0.004f, 0.05f);
  Note(out, 0.18f, E5, 0.11f, 0.24f, Waveform::kTriangle, 0.004f, 0.05f);
  for (float f : {C5, E5, G5}) Note(out, 0.27f, f, 0.30f, 0.16f, Waveform::kTriangle, 0.006f, 0.2f);
  return out;
}

Samples WinnerScreenFanfare() {
  // Three quick repeated Cs and a bright F major chord, brassier (rounded square) than the
  // match-start sound so the two are not confused.
  Samples out;
  for (float t : {0.00f, 0.08f, 0.16f}) Note(out, t, C5, 0.07f, 0.16f, Waveform::kSquare, 0.003f, 0.03f);
  for (float f : {F5, A5, C6}) Note(out, 0.26f, f, 0.34f, 0.11f, Waveform::kSquare, 0.008f, 0.22f);
  return out;
}

Samples PinHop() {
  // A light upward tick, short enough to repeat on every cell of a walk.
  return eng::SynthTone(1400.0f, 0.06f, 0.3f, kRate, 1900.0f, 0.002f, 0.045f);
}

Samples DiceRattle() {
  // Six knocks that come slower and lower as the dice settles, each a noise burst with a
  // short pitched "clack" whose pitch falls from knock to knock.
  Samples out;
  const float times[] = {0.00f, 0.07f, 0.15f, 0.24f, 0.33f, 0.43f};
  float pitch = 950.0f;
  float volume = 0.5f;
  uint32_t seed = 0x1d1ce5u;
  for (float t : times) {
    eng::MixSamples(out, NoiseBurst(0.035f, volume, seed++), At(t));
    eng::MixSamples(out, eng::SynthTone(pitch, 0.03f, volume * 0.45f, kRate, pitch * 0.8f,
                                        0.001f, 0.025f, Waveform::kTriangle),
                    At(t));
    pitch *= 0.82f;
    volume *= 0.88f;
  }
  return out;
}

Samples StopPointChime() {
  // Two bell notes a fifth apart (C6 then G6), ringing into each other.
  Samples out;
  Note(out, 0.00f, C6, 0.26f, 0.26f, Waveform::kSine, 0.002f, 0.22f, 0.3f);
  Note(out, 0.10f, G6, 0.30f, 0.26f, Waveform::kSine, 0.002f, 0.26f, 0.3f);
  return out;
}

Samples WinBoxArpeggio() {
  // C E G C E rising, the last note held: a pin has made it home.
  Samples out;
  const float notes[] = {C5, E5, G5, C6, E6};
  for (int i = 0; i < 5; ++i) {
    const bool last = i == 4;
    Note(out, 0.07f * float(i), notes[i], last ? 0.30f : 0.16f, 0.22f, Waveform::kTriangle,
         0.003f, last ? 0.24f : 0.1f, 0.25f);
  }
  return out;
}

Samples BiteBoing() {
  // A falling "boing": a triangle sliding down two octaves with a quieter fifth above it.
  Samples out = eng::SynthTone(520.0f, 0.42f, 0.3f, kRate, 130.0f, 0.004f, 0.16f,
                               Waveform::kTriangle);
  eng::MixSamples(out, eng::SynthTone(780.0f, 0.36f, 0.12f, kRate, 195.0f, 0.004f, 0.14f), 0);
  return out;
}

Samples SixJingle() {
  // G B D rising quickly, the top note held a little: a happy "six!".
  Samples out;
  Note(out, 0.00f, G5, 0.14f, 0.22f, Waveform::kSine, 0.003f, 0.08f, 0.25f);
  Note(out, 0.10f, B5, 0.14f, 0.22f, Waveform::kSine, 0.003f, 0.08f, 0.25f);
  Note(out, 0.20f, D6, 0.25f, 0.24f, Waveform::kSine, 0.003f, 0.18f, 0.25f);
  return out;
}

std::vector<std::shared_ptr<eng::AudioClip>> Build() {
  std::pair<const char*, Samples (*)()> makers[] = {
      {"SoundButtonClick", ButtonClick}, {"SoundBgMusic", BgMusic},
      {"SoundGameStart", GameStart},     {"WinnerScreen", WinnerScreenFanfare},
      {"PinMove", PinHop},               {"DiceRoll", DiceRattle},
      {"StopPoint", StopPointChime},     {"WinBox", WinBoxArpeggio},
      {"BiteSound", BiteBoing},          {"Got6OnDice", SixJingle},
  };
  std::vector<std::shared_ptr<eng::AudioClip>> clips;
  for (auto& [name, make] : makers) clips.push_back(eng::AudioClip::FromSamples(make(), kRate, name));
  return clips;
}

}  // namespace

const std::vector<std::shared_ptr<eng::AudioClip>>& SoundClips::All() {
  static const std::vector<std::shared_ptr<eng::AudioClip>> clips = Build();
  return clips;
}

std::shared_ptr<eng::AudioClip> SoundClips::Named(std::string_view name) {
  for (const auto& clip : All())
    if (clip->Name() == name) return clip;
  return nullptr;
}
