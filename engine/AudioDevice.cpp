#include "engine/AudioDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/Log.h"

namespace eng {
namespace {

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kChunkSize = 1024;
constexpr int kMixingChannels = 32;

}  // namespace

AudioDevice& AudioDevice::Get() {
  // Never destroyed: players owned by other static objects stop their sounds while the program
  // exits, possibly after this object would have been torn down. The system closes the device.
  union Holder {
    AudioDevice device;
    Holder() : device() {}
    ~Holder() {}
  };
  static Holder holder;
  return holder.device;
}

bool AudioDevice::TryOpen() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log::Warn("audio: SDL audio cannot start: {}", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kOutputChannels, kChunkSize) != 0) {
    log::Warn("audio: the mixer cannot open ({}): {}",
              SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no driver",
              Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

bool AudioDevice::Open() {
  if (open_) return true;
  if (stayClosed_) return false;
  bool ok = TryOpen();
  if (!ok) {
    // Override priority: a driver named in SDL_AUDIODRIVER must not win over the fallback.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    log::Info("audio: retrying with the silent dummy driver");
    ok = TryOpen();
  }
  if (!ok) {
    log::Error("audio: no audio output; the game runs silent");
    return false;
  }
  const int channels = Mix_AllocateChannels(kMixingChannels);
  channelOwners_.assign(size_t(channels > 0 ? channels : 0), 0);
  open_ = true;
  ++generation_;
  const char* driver = SDL_GetCurrentAudioDriver();
  log::Info("audio: open on the {} driver", driver ? driver : "unknown");
  return true;
}

void AudioDevice::Close() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  channelOwners_.clear();
  open_ = false;
}

uint64_t AudioDevice::ClaimChannel(int channel) {
  if (channel < 0 || channel >= ChannelCount()) return 0;
  channelOwners_[size_t(channel)] = nextStamp_;
  return nextStamp_++;
}

bool AudioDevice::OwnsChannel(int channel, uint64_t stamp) const {
  return stamp != 0 && channel >= 0 && channel < ChannelCount() &&
         channelOwners_[size_t(channel)] == stamp;
}

}  // namespace eng
