#include "engine/net/WebSocketUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace eng::net {
namespace {

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Printable ASCII without space: what may stand in a request target unescaped, roughly.
bool IsTargetChar(char c) {
  return c > 0x20 && c < 0x7f && c != '#';
}

}  // namespace

std::string WebSocketUrl::HostHeader() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string WebSocketUrl::ToString() const {
  return std::string(secure ? "wss://" : "ws://") + HostHeader() + target;
}

bool WebSocketUrl::IsLoopbackHost() const {
  if (host == "localhost" || host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  // Four decimal parts: "127.example.com" is a name, not the loopback network.
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  // The short form "127.1" has one dot and so does not count as loopback.
  return dots == 3;
}

std::optional<WebSocketUrl> ParseWebSocketUrl(const std::string& text) {
  WebSocketUrl url;
  std::string rest;
  if (text.rfind("ws://", 0) == 0) {
    rest = text.substr(5);
  } else if (text.rfind("wss://", 0) == 0) {
    url.secure = true;
    rest = text.substr(6);
  } else {
    return std::nullopt;
  }
  // With no slash, npos makes substr take the whole rest and the target keeps its default "/". A
  // '?' before the first slash stays in the authority and fails the host or port check.
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) url.target = rest.substr(slash);
  if (!std::all_of(url.target.begin(), url.target.end(), IsTargetChar)) return std::nullopt;

  std::string portText;
  // Brackets are looked for first because an IPv6 host has colons of its own: "[::1]:8080" gives
  // host "::1" and port text "8080".
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
      if (portText.empty()) return std::nullopt;
    }
    if (url.host.empty() ||
        !std::all_of(url.host.begin(), url.host.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
      return std::nullopt;
  } else {
    const size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    }
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), IsHostChar))
      return std::nullopt;
  }
  if (portText.empty()) {
    url.port = url.secure ? 443 : 80;
  } else {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // The end check refuses "80x", and an overflowing number sets ec. Signs are refused too, since
    // from_chars takes none for an unsigned value.
    if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535)
      return std::nullopt;
    url.port = static_cast<uint16_t>(value);
  }
  return url;
}

}  // namespace eng::net
