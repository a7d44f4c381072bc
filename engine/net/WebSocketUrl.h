// The address of a WebSocket endpoint: ws://host[:port][/path] or wss://... (IPv6 hosts in
// brackets). Only well-formed addresses are accepted, so nothing odd reaches the resolver or the
// request line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace eng::net {

struct WebSocketUrl {
  bool secure = false;  // wss: TLS with certificate and host-name checks
  std::string host;     // without brackets
  uint16_t port = 0;    // 80 for ws and 443 for wss when the address names none
  std::string target = "/";

  // "host:port" as the Host header wants it (brackets back around an IPv6 host).
  std::string HostHeader() const;
  std::string ToString() const;
  // localhost, 127.0.0.0/8 or ::1: traffic that never leaves the machine.
  bool IsLoopbackHost() const;
};

std::optional<WebSocketUrl> ParseWebSocketUrl(const std::string& text);

}  // namespace eng::net
