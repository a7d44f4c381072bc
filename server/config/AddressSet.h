#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A list of addresses and networks ("203.0.113.7", "10.0.0.0/8", "::1", "2001:db8::/32"), the
// way the configuration names trusted proxies and unlimited addresses. An IPv4 address also
// matches in its IPv6-mapped form, as a dual-stack listener reports it.
class AddressSet {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // Throws std::invalid_argument naming an entry that is neither an address nor a network.
  static AddressSet Parse(const std::vector<std::string>& entries);
  bool Contains(std::string_view address) const;
  bool Empty() const { return networks_.empty(); }

  // An address literal as 16 bytes (IPv4 mapped); none when the text is not one.
  static std::optional<Bytes> ParseAddress(std::string_view text);
  // The address of "203.0.113.7:51234" or "::1:51234" (the transport's form) or "[::1]:80".
  static std::string WithoutPort(std::string_view remote);
  // What the per-address limits count by: an IPv4 address, or the /64 of an IPv6 address (a
  // subscriber's usual share, any address of which it can take at will).
  static std::string SourceKey(std::string_view address);
  // The client behind a connection from `peer` (transport form): the peer itself, unless the
  // peer is one of `proxies`; then the last address of `forwardedFor` that is not a proxy (a
  // proxy appends the address it was reached from, so only the entries from there on are its
  // word). The answer is in transport form; a forwarded client's port is unknown and given as 0.
  static std::string ClientOf(std::string_view peer, std::string_view forwardedFor,
                              const AddressSet& proxies);

 private:
  struct Network {
    Bytes bytes{};
    int prefix = 0;
  };

  std::vector<Network> networks_;
};

}  // namespace server
