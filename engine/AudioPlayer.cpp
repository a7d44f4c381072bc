#include "engine/AudioPlayer.h"

#include <SDL_mixer.h>

#include <cmath>

#include "engine/AudioDevice.h"
#include "engine/Log.h"

namespace eng {
namespace {

constexpr size_t kPlayedLogLimit = 4096;

std::vector<std::string>& PlayedLog() {
  static std::vector<std::string> names;
  return names;
}

void RecordPlayed(const std::string& name) {
  auto& names = PlayedLog();
  if (names.size() >= kPlayedLogLimit) names.erase(names.begin(), names.begin() + kPlayedLogLimit / 2);
  names.push_back(name);
}

int MixerVolume(float volume) { return int(std::lround(volume * MIX_MAX_VOLUME)); }

}  // namespace

AudioPlayer::~AudioPlayer() { Stop(); }

void AudioPlayer::SetClip(std::shared_ptr<AudioClip> clip) {
  Stop();
  clip_ = std::move(clip);
}

void AudioPlayer::SetVolume(float volume) {
  if (!(volume > 0.0f)) volume = 0.0f;  // NaN lands here as well
  if (volume > 1.0f) volume = 1.0f;
  // Callers set the level every frame; a playing channel already has the one it was given.
  if (volume == volume_) return;
  volume_ = volume;
  if (IsPlaying()) Mix_Volume(channel_, MixerVolume(volume_));
}

void AudioPlayer::Play() {
  if (!clip_) {
    log::Warn("audio: Play() without a clip");
    return;
  }
  Stop();
  RecordPlayed(clip_->Name());
  AudioDevice& device = AudioDevice::Get();
  Mix_Chunk* chunk = clip_->Chunk();
  if (chunk == nullptr) return;
  // Choose a free channel and set its volume before starting, so the first buffer mixed is
  // already at this player's volume.
  for (int channel = 0; channel < device.ChannelCount(); ++channel) {
    if (Mix_Playing(channel)) continue;
    Mix_Volume(channel, MixerVolume(volume_));
    if (Mix_PlayChannel(channel, chunk, loop_ ? -1 : 0) < 0) {
      log::Warn("audio: clip \"{}\" cannot play: {}", clip_->Name(), Mix_GetError());
      return;
    }
    channel_ = channel;
    stamp_ = device.ClaimChannel(channel);
    generation_ = device.Generation();
    return;
  }
  log::Debug("audio: every channel is busy; \"{}\" is not heard", clip_->Name());
}

void AudioPlayer::Stop() {
  if (IsPlaying()) Mix_HaltChannel(channel_);
  channel_ = -1;
  stamp_ = 0;
}

bool AudioPlayer::IsPlaying() const {
  const AudioDevice& device = AudioDevice::Get();
  return channel_ >= 0 && device.IsOpen() && generation_ == device.Generation() &&
         device.OwnsChannel(channel_, stamp_) && Mix_Playing(channel_) != 0;
}

const std::vector<std::string>& PlayedClipNames() { return PlayedLog(); }

void ClearPlayedClipNames() { PlayedLog().clear(); }

}  // namespace eng
