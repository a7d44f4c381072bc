#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace server {

// The descriptors the port may hold, in two pools: WebSocket connections (`max_connections`)
// and connections that are not, or not yet, WebSockets (`max_http_connections`: health checks,
// metrics, the HTTP API and upgrades still being read). Full WebSocket slots thus never keep
// /healthz or the 503 of a refused upgrade from being answered, and together the two pools stay
// under the process's descriptor limit, so accept never runs out of descriptors.
class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  // One accepted socket's claim: an HTTP slot from the accept, traded for a WebSocket slot
  // when its upgrade is taken; released with the object. Move-only.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

    // Reserves a WebSocket slot in one step (no other upgrade can take it between a check and
    // the session's start) and gives the HTTP slot back; false when every WebSocket slot is taken.
    bool TakeWebSocket();
    bool HoldsWebSocket() const { return webSocket_; }
    // False for the empty slot of a refused accept.
    bool Held() const { return owner_ != nullptr; }

   private:
    friend class ConnectionSlots;
    explicit Slot(std::shared_ptr<ConnectionSlots> owner) : owner_(std::move(owner)) {}
    void Release();

    std::shared_ptr<ConnectionSlots> owner_;
    bool webSocket_ = false;
  };

  ConnectionSlots(size_t maxWebSockets, size_t maxHttp) : maxWebSockets_(maxWebSockets), maxHttp_(maxHttp) {}

  // An HTTP slot for a socket just accepted; an empty slot (not Held) when they are all taken.
  Slot TryAccept();

  size_t WebSockets() const { return webSockets_.load(std::memory_order_relaxed); }
  size_t HttpConnections() const { return http_.load(std::memory_order_relaxed); }

 private:
  static bool TryTake(std::atomic<size_t>& count, size_t limit);

  const size_t maxWebSockets_;
  const size_t maxHttp_;
  std::atomic<size_t> webSockets_{0};
  std::atomic<size_t> http_{0};
};

}  // namespace server
