/*
 * Generates 16-bit sound clips in memory and mixes them. SynthTone runs a phase through a waveform
 * and shapes it with a fade in and a fade out; MixSamples adds a clip into the caller's buffer,
 * growing it when needed. Tones and silence share the same limits on length and rate, so equal
 * arguments give equal sample counts.
 */
#include "engine/Audio.h"

#include <algorithm>
#include <cmath>

namespace eng {
namespace {

constexpr float kMaxSeconds = 30.0f;
// 2^28 samples of two bytes each come to 512 MiB.
constexpr size_t kMaxMixSamples = size_t(1) << 28;  // far beyond any sound of the game
constexpr double kTwoPi = 6.283185307179586;

float Clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // NaN lands here as well
  return v > hi ? hi : v;
}

int ClampRate(int sampleRate) { return std::clamp(sampleRate, 8000, 192000); }

size_t SampleCount(float seconds, int sampleRate) {
  // Callers clamp the rate first, so the largest count is 30 * 192000 = 5,760,000. Half a second
  // at 44100 gives 22050.
  return size_t(std::lround(double(Clamp(seconds, 0.0f, kMaxSeconds)) * sampleRate));
}

double Wave(Waveform waveform, double phase) {
  switch (waveform) {
    case Waveform::kTriangle: {
      const double t = phase / kTwoPi;  // 0..1
      // Rises from -1 at t = 0 to 1 at t = 0.5, then falls back to -1.
      return t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
    }
    case Waveform::kSquare:
      // Slightly rounded edges: a hard square sounds harsh and aliases.
      return std::tanh(4.0 * std::sin(phase)) / std::tanh(4.0);
    case Waveform::kSine:
      break;
  }
  return std::sin(phase);
}

}  // namespace

std::vector<int16_t> SynthTone(float freqHz, float seconds, float volume, int sampleRate,
                               float glideToHz, float attackSeconds, float decaySeconds,
                               Waveform waveform) {
  sampleRate = ClampRate(sampleRate);
  const size_t n = SampleCount(seconds, sampleRate);
  std::vector<int16_t> out(n, 0);
  if (n == 0) return out;

  // Kept below half the sample rate, above which a tone would alias: 44100 gives a ceiling of
  // 19845 Hz.
  const float nyquistSafe = 0.45f * float(sampleRate);
  const double f0 = Clamp(freqHz, 0.0f, nyquistSafe);
  const double f1 = glideToHz > 0.0f ? Clamp(glideToHz, 0.0f, nyquistSafe) : f0;
  const double amplitude = double(Clamp(volume, 0.0f, 1.0f)) * 32767.0;
  // At least one sample, so the envelope never divides by zero.
  const double attack = std::max(1.0, double(Clamp(attackSeconds, 0.0f, kMaxSeconds)) * sampleRate);
  const double decay = std::max(1.0, double(Clamp(decaySeconds, 0.0f, kMaxSeconds)) * sampleRate);
  // The ratio f1 / f0 needs both ends above zero; otherwise the glide is linear. Halfway from 440
  // to 880 Hz, the exponential glide is at about 622 Hz and a linear one would be at 660.
  const bool exponentialGlide = f0 > 0.0 && f1 > 0.0;

  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = n > 1 ? double(i) / double(n - 1) : 0.0;  // 0..1 over the clip
    const double remaining = double(n - 1 - i);
    double envelope = std::min(1.0, double(i) / attack);
    if (remaining < decay) {
      const double fade = remaining / decay;
      envelope *= fade * fade;  // quadratic fade sounds like a natural decay
    }
    out[i] = int16_t(std::lround(amplitude * envelope * Wave(waveform, phase)));
    const double f = exponentialGlide ? f0 * std::pow(f1 / f0, t) : f0 + (f1 - f0) * t;
    // Adding up phase keeps the wave continuous while the frequency changes. A step is at most
    // 0.45 of a turn, so one subtraction brings it back into range.
    phase += kTwoPi * f / sampleRate;
    if (phase >= kTwoPi) phase -= kTwoPi;
  }
  return out;
}

void MixSamples(std::vector<int16_t>& into, const std::vector<int16_t>& add, size_t atSample,
                float gain) {
  // The limit is compared by subtraction so that atSample + add.size() cannot overflow.
  if (add.empty() || atSample > kMaxMixSamples || add.size() > kMaxMixSamples - atSample) return;
  const double g = Clamp(gain, 0.0f, 8.0f);
  // A gap between the old end and atSample is filled with zeros, which is silence.
  if (into.size() < atSample + add.size()) into.resize(atSample + add.size(), 0);
  for (size_t i = 0; i < add.size(); ++i) {
    const long mixed = long(into[atSample + i]) + std::lround(double(add[i]) * g);
    // Saturates instead of wrapping: 30000 + 10000 becomes 32767, not a negative sample.
    into[atSample + i] = int16_t(std::clamp(mixed, -32768L, 32767L));
  }
}

std::vector<int16_t> Silence(float seconds, int sampleRate) {
  return std::vector<int16_t>(SampleCount(seconds, ClampRate(sampleRate)), 0);
}

}  // namespace eng
