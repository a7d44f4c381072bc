#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace server {

// Counters of the running server, rendered as Prometheus text for /metrics. Relaxed atomics:
// figures for people and dashboards, not for decisions on the path of an event.
class Metrics {
 public:
  std::atomic<int64_t> connectionsOpen{0};
  std::atomic<uint64_t> connectionsTotal{0};
  std::atomic<int64_t> rooms{0};
  std::atomic<int64_t> participantsActive{0};
  std::atomic<int64_t> participantsInactive{0};
  std::atomic<uint64_t> messagesReceived{0};
  std::atomic<uint64_t> eventsRaised{0};
  std::atomic<uint64_t> eventsDelivered{0};
  std::atomic<uint64_t> webRpcCalls{0};
  std::atomic<uint64_t> webRpcFailures{0};
  std::atomic<uint64_t> pushMessages{0};
  std::atomic<uint64_t> errorsInvalid{0};      // malformed or invalid requests
  std::atomic<uint64_t> errorsState{0};        // out of order
  std::atomic<uint64_t> errorsLimited{0};      // rate and size limits
  std::atomic<uint64_t> errorsPlugin{0};       // a plug-in hook threw
  std::atomic<uint64_t> errorsInternal{0};
  std::atomic<uint64_t> connectionsClosedByServer{0};

  // Called once a second: the delivered-events rate over the last second.
  void Tick();
  double EventsPerSecond() const { return eventsPerSecond_.load(std::memory_order_relaxed); }

  std::string Prometheus() const;

  static void Add(std::atomic<uint64_t>& counter, uint64_t n = 1) {
    counter.fetch_add(n, std::memory_order_relaxed);
  }
  static void Add(std::atomic<int64_t>& gauge, int64_t n) { gauge.fetch_add(n, std::memory_order_relaxed); }

 private:
  uint64_t lastDelivered_ = 0;  // Tick runs on one timer only
  std::atomic<double> eventsPerSecond_{0};
};

}  // namespace server
