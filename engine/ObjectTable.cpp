/*
 * Hands out slots under a lock, reusing returned ones first, and moves a slot's generation on at
 * release so that older ids stop matching.
 */
#include "engine/ObjectTable.h"

#include "engine/Log.h"

namespace eng {

constinit ObjectTable ObjectTable::process_;

ObjectId ObjectTable::Acquire() {
  std::lock_guard lock(mutex_);
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (used_ == kMaxSlots) {
      static bool told = false;
      if (!told) log::Error("object table full: new objects get no id and read as gone to references");
      told = true;
      return {};
    }
    index = used_++;
    // Generations start at 1 because 0 means no object.
    generations_[index].store(1, std::memory_order_relaxed);
  }
  ++inUse_;
  return {index, generations_[index].load(std::memory_order_relaxed)};
}

void ObjectTable::Release(ObjectId id) {
  // An object made while the table was full has no slot to return.
  if (id.generation == 0) return;
  std::lock_guard lock(mutex_);
  std::atomic<uint32_t>& g = generations_[id.index];
  // A second release of the same id finds the generation moved on and changes nothing.
  if (g.load(std::memory_order_relaxed) != id.generation) return;
  --inUse_;
  const uint32_t next = id.generation + 1;
  // Every generation of a slot used up: retired, so no old id can ever match it again.
  g.store(next, std::memory_order_relaxed);
  if (next != 0) free_.push_back(id.index);
}

size_t ObjectTable::SlotsInUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

}  // namespace eng
