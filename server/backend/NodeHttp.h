#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace server::backend {

// One blocking HTTP/1.1 POST between the nodes of a cluster (room services and a separate
// backend), on the calling thread, with a deadline on the whole exchange: a node that does not
// answer in time is given up on, never waited for. Plain http only: the nodes' own network.
struct NodeReply {
  int status = 0;
  std::string body;
};

// The parts of a node's address "http://host[:port][/path]": the port is 80 when none is given,
// and an IPv6 host is written in brackets ("http://[::1]:7700"). None for any other form.
struct NodeAddress {
  std::string host;      // without brackets, as a resolver takes it
  std::string port;
  std::string hostPort;  // as written, for the Host header
  std::string path;      // from the first '/', or empty
};
std::optional<NodeAddress> ReadNodeAddress(const std::string& url);

// `url` is "http://host[:port]" (a path after it is ignored); none when the address cannot be
// read, the node cannot be reached or the deadline passes. Answers larger than 1 MiB fail.
std::optional<NodeReply> PostToNode(const std::string& url, const std::string& target, const std::string& body,
                                    const std::map<std::string, std::string>& headers,
                                    std::chrono::milliseconds deadline, std::string* error = nullptr);

}  // namespace server::backend
