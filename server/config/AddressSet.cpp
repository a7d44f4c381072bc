/*
 * Matches and normalises network addresses by turning them into one 16-byte form, with IPv4 placed
 * in the IPv6-mapped range. Parse stores networks as such bytes plus a prefix length, and Contains
 * compares leading bits, so one comparison serves both families. ClientOf builds on these to find
 * the real client behind trusted proxies, and SourceKey turns an address back into text for
 * counting.
 */
#include "server/config/AddressSet.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace server {
namespace {

constexpr size_t kMappedPrefix = 12;  // ::ffff:a.b.c.d: the IPv4 bytes start here

bool IsMapped(const AddressSet::Bytes& bytes) {
  for (size_t i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An entry of X-Forwarded-For: a bare address, or one with a port ("1.2.3.4:80", "[::1]:80").
std::optional<std::string> ForwardedAddress(std::string_view entry) {
  entry = Trim(entry);
  // The bare form has to be tried first: cutting a port off "2001:db8::1" would take its last
  // group and leave "2001:db8:".
  if (AddressSet::ParseAddress(entry)) return std::string(entry);
  std::string bare = AddressSet::WithoutPort(entry);
  if (AddressSet::ParseAddress(bare)) return bare;
  return std::nullopt;
}

}  // namespace

std::optional<AddressSet::Bytes> AddressSet::ParseAddress(std::string_view text) {
  // 45 characters is the longest an IPv6 literal gets, with an IPv4 tail written out in full.
  if (text.empty() || text.size() > 45) return std::nullopt;
  std::string literal(text);
  Bytes bytes{};
  in_addr v4{};
  if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes.data() + kMappedPrefix, &v4, 4);
    return bytes;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
    std::memcpy(bytes.data(), &v6, 16);
    return bytes;
  }
  return std::nullopt;
}

AddressSet AddressSet::Parse(const std::vector<std::string>& entries) {
  AddressSet set;
  for (const std::string& entry : entries) {
    std::string_view text = Trim(entry);
    size_t slash = text.find('/');
    auto address = ParseAddress(text.substr(0, slash));
    if (!address)
      throw std::invalid_argument("\"" + entry +
                                  "\" is not an address or a network (address/bits)");
    const bool v4 = IsMapped(*address) && text.substr(0, slash).find(':') == std::string_view::npos;
    Network network{*address, 128};
    if (slash != std::string_view::npos) {
      std::string_view bits = text.substr(slash + 1);
      int prefix = -1;
      auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
      if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || prefix < 0 ||
          prefix > (v4 ? 32 : 128))
        throw std::invalid_argument("\"" + entry + "\" has a network size out of range");
      network.prefix = v4 ? prefix + 96 : prefix;
    }
    set.networks_.push_back(network);
  }
  return set;
}

bool AddressSet::Contains(std::string_view address) const {
  auto bytes = ParseAddress(address);
  if (!bytes) return false;
  for (const Network& network : networks_) {
    int left = network.prefix;
    bool inside = true;
    for (size_t i = 0; i < 16 && left > 0 && inside; ++i, left -= 8) {
      const int bits = left >= 8 ? 8 : left;
      const auto mask = static_cast<uint8_t>(0xff << (8 - bits));
      inside = (((*bytes)[i] ^ network.bytes[i]) & mask) == 0;
    }
    if (inside) return true;
  }
  return false;
}

// Expects a port unless the address is in brackets. A bare IPv6 address loses its last group here,
// so callers must know which form they hold.
std::string AddressSet::WithoutPort(std::string_view remote) {
  if (!remote.empty() && remote.front() == '[') {
    size_t close = remote.find(']');
    return std::string(close == std::string_view::npos ? remote.substr(1)
                                                       : remote.substr(1, close - 1));
  }
  size_t colon = remote.rfind(':');
  return std::string(colon == std::string_view::npos ? remote : remote.substr(0, colon));
}

std::string AddressSet::SourceKey(std::string_view address) {
  auto bytes = ParseAddress(address);
  if (!bytes) return std::string(address);
  char text[INET6_ADDRSTRLEN] = {};
  if (IsMapped(*bytes)) {
    inet_ntop(AF_INET, bytes->data() + kMappedPrefix, text, sizeof text);
    return text;
  }
  for (size_t i = 8; i < 16; ++i) (*bytes)[i] = 0;
  inet_ntop(AF_INET6, bytes->data(), text, sizeof text);
  return std::string(text) + "/64";
}

std::string AddressSet::ClientOf(std::string_view peer, std::string_view forwardedFor,
                                 const AddressSet& proxies) {
  if (proxies.Empty() || forwardedFor.empty() || !proxies.Contains(WithoutPort(peer)))
    return std::string(peer);
  std::optional<std::string> client;
  while (!forwardedFor.empty()) {
    size_t comma = forwardedFor.rfind(',');
    std::string_view entry =
        comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor =
        comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    auto address = ForwardedAddress(entry);
    // Anything the proxy did not write itself may be the client's own invention: stop at the
    // first entry that is not a proxy, or that is no address at all.
    if (!address) break;
    // Kept before the proxy check, so a list made up of proxies alone gives its leftmost entry. If
    // the rightmost entry is unreadable nothing is kept, and the peer is the answer.
    client = std::move(address);
    if (!proxies.Contains(*client)) break;
  }
  return client ? *client + ":0" : std::string(peer);
}

}  // namespace server
