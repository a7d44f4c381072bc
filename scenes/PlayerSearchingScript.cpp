#include "scenes/PlayerSearchingScript.h"

#include <cmath>
#include <vector>

#include "engine/Prefs.h"

PlayerSearchingScript* PlayerSearchingScript::instance = nullptr;

PlayerSearchingScript::PlayerSearchingScript() {
  own_.SetClip(SearchingClip());
  own_.SetLoop(true);
  own_.SetVolume(0.6f);
}

eng::AudioPlayer& PlayerSearchingScript::Source() { return SearchingSound ? *SearchingSound : own_; }

void PlayerSearchingScript::OnEnable() {
  instance = this;
  if (eng::Prefs().GetInt("SoundOn", 0) == 0) Source().Play();
}

void PlayerSearchingScript::OnDisable() {
  Source().Stop();
  if (instance == this) instance = nullptr;
}

void PlayerSearchingScript::OnDestroy() { OnDisable(); }

std::shared_ptr<eng::AudioClip> PlayerSearchingScript::SearchingClip() {
  static const std::shared_ptr<eng::AudioClip> clip = [] {
    constexpr int kRate = 44100;
    constexpr float kPi = 3.14159265f;
    // Two pings in one second (a low one, then a higher one), each a sine with a soft attack
    // and an exponential fall, silent at both ends of the clip so the loop has no click.
    std::vector<int16_t> samples(size_t(kRate), 0);
    const float pitches[2] = {660.0f, 880.0f};
    for (int ping = 0; ping < 2; ++ping) {
      const size_t start = size_t(ping) * size_t(kRate / 2);
      const size_t length = size_t(kRate) * 3 / 10;
      for (size_t i = 0; i < length; ++i) {
        const float t = float(i) / float(kRate);
        const float attack = std::fmin(1.0f, t / 0.01f);
        const float env = attack * std::exp(-t * 14.0f);
        const float v = env * std::sin(2 * kPi * pitches[ping] * t) * 0.35f;
        samples[start + i] = int16_t(std::lround(v * 32767.0f));
      }
    }
    return eng::AudioClip::FromSamples(std::move(samples), kRate, kClipName);
  }();
  return clip;
}
