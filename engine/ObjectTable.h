// Ids for objects: a slot and the generation it had when the object took it. A slot's
// generation moves on when its object is destroyed, so an id read later no longer matches and
// says "gone", even after a new object has taken the same slot. References held across frames
// (Ref) check this before they hand out a pointer.
//
// One table serves the whole process: an id then names one object of one engine for ever,
// and two engines side by side (tests run several) can never answer for each other's objects.
// Slots live in chunks that never move, so a look-up takes no lock; taking and giving back a
// slot is serialised, since objects may be made on more than one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace eng {

struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: no object
  bool operator==(const ObjectId&) const = default;
};

class ObjectTable {
 public:
  constexpr ObjectTable() = default;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // A fresh id for a new object; with every slot taken, the none id (and a log line).
  ObjectId Acquire();
  // The object is gone: its id stops matching and the slot can be taken again.
  void Release(ObjectId id);

  bool Alive(ObjectId id) const noexcept {
    if (id.generation == 0) return false;
    const Slot* chunk = chunks_[id.index >> kChunkBits].load(std::memory_order_acquire);
    return chunk && chunk[id.index & kChunkMask].generation.load(std::memory_order_relaxed) == id.generation;
  }

  size_t SlotsInUse() const;

  // The table of this process.
  static ObjectTable& Process() noexcept { return process_; }

 private:
  struct Slot {
    std::atomic<uint32_t> generation{0};
    uint32_t nextFree = kNoSlot;
  };
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;
  static constexpr uint32_t kChunkMask = kChunkSize - 1;
  static constexpr uint32_t kMaxChunks = 4096;  // 16 million objects alive at once
  static constexpr uint32_t kNoSlot = ~0u;

  Slot& At(uint32_t index) const noexcept {
    return chunks_[index >> kChunkBits].load(std::memory_order_relaxed)[index & kChunkMask];
  }

  // Built before any other static and torn down after them, so objects living in statics
  // still find it in their destructors.
  static constinit ObjectTable process_;

  mutable std::mutex mutex_;
  std::atomic<Slot*> chunks_[kMaxChunks] = {};
  std::unique_ptr<Slot[]> owned_[kMaxChunks] = {};
  uint32_t used_ = 0;  // slots ever handed out
  uint32_t freeHead_ = kNoSlot;
  size_t inUse_ = 0;
};

}  // namespace eng
