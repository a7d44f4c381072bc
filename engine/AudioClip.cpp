#include "engine/AudioClip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/AudioDevice.h"
#include "engine/Log.h"

namespace eng {
namespace {

// SDL reads memory streams with an int size; an hour at 44.1 kHz stays far below that.
constexpr size_t kMaxSamples = size_t(1) << 29;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// The clip as a RIFF/WAVE image: SDL_mixer's loader then converts rate, format and channel
// count to whatever the device was opened with, which raw chunks would not do.
std::vector<uint8_t> WaveImage(const std::vector<int16_t>& samples, int sampleRate) {
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  PutU32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);                     // format block size
  PutU16(out, 1);                      // PCM
  PutU16(out, 1);                      // mono
  PutU32(out, uint32_t(sampleRate));
  PutU32(out, uint32_t(sampleRate) * 2);  // bytes per second
  PutU16(out, 2);                      // bytes per frame
  PutU16(out, 16);                     // bits per sample
  PutTag(out, "data");
  PutU32(out, dataBytes);
  for (int16_t s : samples) PutU16(out, uint16_t(s));
  return out;
}

}  // namespace

void AudioClip::ChunkDeleter::operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::vector<int16_t> mono, int sampleRate,
                                                  std::string name) {
  if (sampleRate < 1000 || sampleRate > 384000) {
    log::Warn("audio: clip \"{}\" has sample rate {}; using 44100", name, sampleRate);
    sampleRate = 44100;
  }
  return std::make_shared<AudioClip>(Key{}, std::move(mono), sampleRate, std::move(name));
}

AudioClip::AudioClip(Key, std::vector<int16_t> mono, int sampleRate, std::string name)
    : samples_(std::move(mono)), sampleRate_(sampleRate), name_(std::move(name)) {}

AudioClip::~AudioClip() = default;

Mix_Chunk* AudioClip::Chunk() {
  AudioDevice& device = AudioDevice::Get();
  if (!device.IsOpen() || samples_.empty()) return nullptr;
  if (samples_.size() > kMaxSamples) {
    if (!conversionFailed_) log::Warn("audio: clip \"{}\" is too long to play", name_);
    conversionFailed_ = true;
    return nullptr;
  }
  if (chunk_ && chunkGeneration_ == device.Generation()) return chunk_.get();
  chunk_.reset();
  const std::vector<uint8_t> image = WaveImage(samples_, sampleRate_);
  SDL_RWops* stream = SDL_RWFromConstMem(image.data(), int(image.size()));
  Mix_Chunk* chunk = stream ? Mix_LoadWAV_RW(stream, 1) : nullptr;
  if (chunk == nullptr) {
    if (!conversionFailed_) log::Warn("audio: clip \"{}\" cannot be converted: {}", name_, Mix_GetError());
    conversionFailed_ = true;
    return nullptr;
  }
  chunk_.reset(chunk);
  chunkGeneration_ = device.Generation();
  return chunk_.get();
}

}  // namespace eng
