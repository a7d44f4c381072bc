// The address of an HTTP resource: http://host[:port][/path][?query] or https://... (IPv6 hosts
// in brackets), and the resolution of a redirect's Location against the address that answered.
// Only well-formed addresses are accepted (the same host and target rules as WebSocket
// addresses), so nothing odd reaches the resolver or the request line. A fragment is dropped:
// it is never sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace eng::net {

struct HttpUrl {
  bool secure = false;  // https: TLS with certificate and host-name checks
  std::string host;     // without brackets
  uint16_t port = 0;    // 80 for http and 443 for https when the address names none
  std::string target = "/";

  // The Host header: the port only when it is not the scheme's own (brackets around IPv6).
  std::string HostHeader() const;
  std::string ToString() const;
};

std::optional<HttpUrl> ParseHttpUrl(const std::string& text);

// The address a Location header points to, read against `base`: absolute, scheme-relative
// ("//host/x"), absolute-path ("/x"), query-only ("?q") or relative ("x", "../x").
std::optional<HttpUrl> ResolveHttpLocation(const HttpUrl& base, const std::string& location);

}  // namespace eng::net
