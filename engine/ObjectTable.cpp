#include "engine/ObjectTable.h"

#include "engine/Log.h"

namespace eng {

constinit ObjectTable ObjectTable::process_;

ObjectId ObjectTable::Acquire() {
  std::lock_guard lock(mutex_);
  uint32_t index = freeHead_;
  if (index != kNoSlot) {
    freeHead_ = At(index).nextFree;
  } else {
    if (used_ == kMaxChunks * kChunkSize) {
      static bool told = false;
      if (!told) log::Error("object table full: new objects get no id and read as gone to references");
      told = true;
      return {};
    }
    index = used_++;
    const uint32_t c = index >> kChunkBits;
    if (!owned_[c]) {
      owned_[c] = std::make_unique<Slot[]>(kChunkSize);
      chunks_[c].store(owned_[c].get(), std::memory_order_release);
    }
    At(index).generation.store(1, std::memory_order_relaxed);
  }
  ++inUse_;
  return {index, At(index).generation.load(std::memory_order_relaxed)};
}

void ObjectTable::Release(ObjectId id) {
  if (id.generation == 0) return;
  std::lock_guard lock(mutex_);
  Slot& s = At(id.index);
  if (s.generation.load(std::memory_order_relaxed) != id.generation) return;
  --inUse_;
  uint32_t next = id.generation + 1;
  if (next == 0) {
    // Every generation of this slot has been used: retired, so no old id can ever match again.
    s.generation.store(0, std::memory_order_relaxed);
    return;
  }
  s.generation.store(next, std::memory_order_relaxed);
  s.nextFree = freeHead_;
  freeHead_ = id.index;
}

size_t ObjectTable::SlotsInUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

}  // namespace eng
