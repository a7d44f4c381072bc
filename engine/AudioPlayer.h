// Plays one clip at a time with its own volume and loop setting — what a scene's audio source
// does. Works without an audio device: Play() is then silent but still recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/AudioClip.h"

namespace eng {

class AudioPlayer {
 public:
  AudioPlayer() = default;
  // Stops its sound: a player that is gone is not heard.
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Changing the clip stops the current sound.
  void SetClip(std::shared_ptr<AudioClip> clip);
  const std::shared_ptr<AudioClip>& Clip() const { return clip_; }

  // 0 (silent) .. 1 (full); other values are clamped. Applies to a sound already playing too.
  void SetVolume(float volume);
  float Volume() const { return volume_; }

  // Takes effect at the next Play().
  void SetLoop(bool loop) { loop_ = loop; }
  bool Loop() const { return loop_; }

  // Starts the clip from the beginning (restarting it if it already plays) and records its name
  // in PlayedClipNames(). Without a clip it logs a warning and does nothing.
  void Play();
  void Stop();
  bool IsPlaying() const;

 private:
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  bool loop_ = false;
  int channel_ = -1;
  uint64_t stamp_ = 0;
  uint64_t generation_ = 0;
};

// Names of the clips every player started, oldest first (the oldest are dropped past a few
// thousand). Tests read it to check which sounds a situation produced.
const std::vector<std::string>& PlayedClipNames();
void ClearPlayedClipNames();

}  // namespace eng
