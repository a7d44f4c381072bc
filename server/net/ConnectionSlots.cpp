/*
 * Counts two pools of connections with atomics alone, so threads share them without a lock. A
 * claim starts in the HTTP pool, may move to the WebSocket pool, and is given back once, by its
 * last holder.
 */
#include "server/net/ConnectionSlots.h"

#include <utility>

namespace server {

// A failed exchange reloads the count, so the limit is tested again: with limit 2 and count 1,
// only one of two racing callers succeeds.
bool ConnectionSlots::TryTake(std::atomic<size_t>& count, size_t limit) {
  size_t now = count.load(std::memory_order_relaxed);
  do {
    if (now >= limit) return false;
  } while (!count.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  return true;
}

ConnectionSlots::Slot ConnectionSlots::TryAccept() {
  if (!TryTake(http_, maxHttp_)) return Slot();
  return Slot(shared_from_this());
}

ConnectionSlots::Slot::Slot(Slot&& other) noexcept
    : owner_(std::move(other.owner_)), webSocket_(std::exchange(other.webSocket_, false)) {}

ConnectionSlots::Slot& ConnectionSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::move(other.owner_);
    webSocket_ = std::exchange(other.webSocket_, false);
  }
  return *this;
}

ConnectionSlots::Slot::~Slot() { Release(); }

bool ConnectionSlots::Slot::TakeWebSocket() {
  if (!owner_ || webSocket_) return webSocket_;
  // Taken before the HTTP slot is returned, so a refusal leaves the claim unchanged.
  if (!TryTake(owner_->webSockets_, owner_->maxWebSockets_)) return false;
  owner_->http_.fetch_sub(1, std::memory_order_acq_rel);
  webSocket_ = true;
  return true;
}

void ConnectionSlots::Slot::Release() {
  if (!owner_) return;
  (webSocket_ ? owner_->webSockets_ : owner_->http_).fetch_sub(1, std::memory_order_acq_rel);
  owner_.reset();
  webSocket_ = false;
}

}  // namespace server
