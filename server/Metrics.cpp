/*
 * Renders the counters as Prometheus text and turns the running total of delivered events into a
 * rate. Each value is loaded separately with relaxed ordering, so a rendering is no snapshot of
 * one moment and related figures can be slightly out of step. The rate moves only when Tick runs;
 * rendering just reads the last one stored.
 */
#include "server/Metrics.h"

#include <sstream>

namespace server {
namespace {

template <class T>
void Line(std::ostringstream& out, const char* name, const char* type, const char* help, const T& value,
          const char* labels = "") {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
      << name << labels << ' ' << value << '\n';
}

}  // namespace

void Metrics::Tick() {
  // One load serves both the difference and the next baseline; a second load would lose events
  // counted in between. A total of 1200 after 1000 gives 200. No elapsed time is divided out, so
  // the figure is per second only at one tick a second.
  uint64_t delivered = eventsDelivered.load(std::memory_order_relaxed);
  eventsPerSecond_.store(static_cast<double>(delivered - lastDelivered_), std::memory_order_relaxed);
  lastDelivered_ = delivered;
}

std::string Metrics::Prometheus() const {
  auto v = [](const auto& a) { return a.load(std::memory_order_relaxed); };
  std::ostringstream out;
  Line(out, "ludo_connections", "gauge", "Open WebSocket connections.", v(connectionsOpen));
  Line(out, "ludo_connections_total", "counter", "WebSocket connections accepted.", v(connectionsTotal));
  Line(out, "ludo_rooms", "gauge", "Rooms that exist.", v(rooms));
  Line(out, "ludo_participants_active", "gauge", "Active room participants.", v(participantsActive));
  Line(out, "ludo_participants_inactive", "gauge", "Inactive participants holding a seat.", v(participantsInactive));
  Line(out, "ludo_messages_received_total", "counter", "Client messages received.", v(messagesReceived));
  Line(out, "ludo_room_events_raised_total", "counter", "Room events raised by clients and plug-ins.", v(eventsRaised));
  Line(out, "ludo_room_events_delivered_total", "counter", "Room events delivered to participants.", v(eventsDelivered));
  Line(out, "ludo_room_events_per_second", "gauge", "Room events delivered over the last second.", EventsPerSecond());
  Line(out, "ludo_web_rpc_total", "counter", "Web RPC calls forwarded.", v(webRpcCalls));
  Line(out, "ludo_web_rpc_failures_total", "counter", "Web RPC calls that failed.", v(webRpcFailures));
  Line(out, "ludo_push_messages_total", "counter", "Push messages delivered to connections.", v(pushMessages));
  // The five samples belong to one metric and share a single HELP and TYPE pair, which Line would
  // repeat for each kind.
  out << "# HELP ludo_errors_total Requests refused or failed, by kind.\n# TYPE ludo_errors_total counter\n"
      << "ludo_errors_total{kind=\"invalid\"} " << v(errorsInvalid) << '\n'
      << "ludo_errors_total{kind=\"state\"} " << v(errorsState) << '\n'
      << "ludo_errors_total{kind=\"limit\"} " << v(errorsLimited) << '\n'
      << "ludo_errors_total{kind=\"plugin\"} " << v(errorsPlugin) << '\n'
      << "ludo_errors_total{kind=\"internal\"} " << v(errorsInternal) << '\n';
  Line(out, "ludo_connections_closed_by_server_total", "counter", "Connections the server closed (limits, policy).",
       v(connectionsClosedByServer));
  return out.str();
}

}  // namespace server
