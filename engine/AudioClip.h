// A sound held as mono 16-bit PCM. The mixer's copy (converted to the device's format) is made
// on first play and remade after the device is reopened; without a device none is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace eng {

class AudioClip {
  struct Key {};  // keeps construction to FromSamples while still allowing make_shared

 public:
  // A sample rate outside 1000..384000 Hz is logged and replaced by 44100.
  static std::shared_ptr<AudioClip> FromSamples(std::vector<int16_t> mono, int sampleRate,
                                                std::string name = "");

  AudioClip(Key, std::vector<int16_t> mono, int sampleRate, std::string name);
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& Name() const { return name_; }

  const std::vector<int16_t>& Samples() const { return samples_; }
  int SampleRate() const { return sampleRate_; }
  float Seconds() const { return float(samples_.size()) / float(sampleRate_); }

  // The mixer's chunk for the open device; nullptr when the device is closed, the clip is empty
  // or the conversion failed (logged once).
  Mix_Chunk* Chunk();

 private:
  struct ChunkDeleter {
    void operator()(Mix_Chunk* chunk) const;
  };

  std::vector<int16_t> samples_;
  int sampleRate_;
  std::string name_;
  std::unique_ptr<Mix_Chunk, ChunkDeleter> chunk_;
  uint64_t chunkGeneration_ = 0;
  bool conversionFailed_ = false;
};

}  // namespace eng
