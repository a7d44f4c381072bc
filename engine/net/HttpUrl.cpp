/*
 * Parses http and https addresses and resolves redirect locations against a base address.
 * ParseHttpUrl swaps the scheme for its WebSocket counterpart and lets ParseWebSocketUrl do the
 * checking; ResolveHttpLocation builds a full address as text and sends it through ParseHttpUrl.
 */
#include "engine/net/HttpUrl.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/net/WebSocketUrl.h"

namespace eng::net {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// "/a/b/../c/./d" -> "/a/c/d": a relative Location may climb, but never above the root.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  size_t start = 1;  // path starts with '/'
  bool trailingSlash = false;
  // The bound is <= so that a final slash yields one last empty segment: "/a/" keeps "a" and ""
  // and comes out as "/a/" again. A final ".." or "." also leaves a slash, so "/a/b/.." becomes
  // "/a/".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    trailingSlash = false;
    if (segment == "..") {
      // With nothing left to drop, ".." is ignored, so "/../x" becomes "/x".
      if (!kept.empty()) kept.pop_back();
      trailingSlash = true;
    } else if (segment == ".") {
      trailingSlash = true;
    } else {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& s : kept) out += "/" + s;
  if (out.empty() || trailingSlash) out += "/";
  return out;
}

}  // namespace

// A colon can only mean IPv6 here, as the port is kept apart: host "::1" with port 8443 gives
// "[::1]:8443".
std::string HttpUrl::HostHeader() const {
  const bool v6 = host.find(':') != std::string::npos;
  std::string text = v6 ? "[" + host + "]" : host;
  if (port != (secure ? 443 : 80)) text += ":" + std::to_string(port);
  return text;
}

std::string HttpUrl::ToString() const {
  return std::string(secure ? "https://" : "http://") + HostHeader() + target;
}

std::optional<HttpUrl> ParseHttpUrl(const std::string& text) {
  std::string rest;
  bool secure = false;
  if (StartsWithNoCase(text, "http://")) {
    rest = text.substr(7);
  } else if (StartsWithNoCase(text, "https://")) {
    secure = true;
    rest = text.substr(8);
  } else {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find('#'));
  // The authority and target rules are those of WebSocket addresses; one parser holds them.
  auto parsed = ParseWebSocketUrl((secure ? "wss://" : "ws://") + rest);
  if (!parsed) return std::nullopt;
  HttpUrl url;
  url.secure = parsed->secure;
  url.host = parsed->host;
  url.port = parsed->port;
  url.target = parsed->target;
  return url;
}

std::optional<HttpUrl> ResolveHttpLocation(const HttpUrl& base, const std::string& location) {
  if (location.empty()) return std::nullopt;
  if (StartsWithNoCase(location, "http://") || StartsWithNoCase(location, "https://"))
    return ParseHttpUrl(location);
  if (location.rfind("//", 0) == 0) return ParseHttpUrl((base.secure ? "https:" : "http:") + location);
  const std::string ref = location.substr(0, location.find('#'));
  const std::string basePath = base.target.substr(0, base.target.find('?'));
  std::string target;
  // The location was only a fragment, so it names the base itself, query included.
  if (ref.empty()) {
    target = base.target;
  } else if (ref.front() == '/') {
    target = ref;
  } else if (ref.front() == '?') {
    target = basePath + ref;
  } else {
    // Replaces what follows the last slash: base "/a/b?x=1" with "../c" gives "/a/../c", which
    // becomes "/c" below.
    target = basePath.substr(0, basePath.rfind('/') + 1) + ref;
  }
  // The query is split off first so that dots and slashes inside it stay as they are.
  const size_t query = target.find('?');
  const std::string path = RemoveDotSegments(target.substr(0, query));
  target = path + (query == std::string::npos ? "" : target.substr(query));
  // Through the parser again, so the target meets the same rules as any other address.
  return ParseHttpUrl(std::string(base.secure ? "https://" : "http://") + base.HostHeader() + target);
}

}  // namespace eng::net
