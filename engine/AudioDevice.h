// The one audio output of the game, over SDL2_mixer.
//
// Opening never fails the program: when the machine has no usable audio device the dummy driver
// is used, and if even that fails the game runs silent (players still record what they played).
#pragma once

#include <cstdint>
#include <vector>

namespace eng {

class AudioDevice {
 public:
  static AudioDevice& Get();

  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens the mixer; on failure retries with the dummy driver. True when the mixer is open.
  bool Open();
  bool IsOpen() const { return open_; }
  // For runs that nobody hears (the headless simulator): Open() then leaves the mixer closed and
  // the game runs silent, its players still recording what they played.
  void StayClosed(bool on) { stayClosed_ = on; }
  // Stops every sound and closes the mixer. Clips convert themselves again on the next open.
  void Close();

  // Changes on every open, so converted clips and running sounds of an earlier device are
  // recognised as stale.
  uint64_t Generation() const { return generation_; }

  // Mixing channels: one per sound playing at the same time.
  int ChannelCount() const { return int(channelOwners_.size()); }

  // Channel bookkeeping for AudioPlayer: a channel that finished may be reused by another
  // player, so each start is stamped and a player only stops a channel still carrying its stamp.
  uint64_t ClaimChannel(int channel);
  bool OwnsChannel(int channel, uint64_t stamp) const;

 private:
  AudioDevice() = default;
  bool TryOpen();

  bool open_ = false;
  bool stayClosed_ = false;
  uint64_t generation_ = 0;
  uint64_t nextStamp_ = 1;
  std::vector<uint64_t> channelOwners_;
};

}  // namespace eng
