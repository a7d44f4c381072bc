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

// `url` is "http://host[:port]" (a path after it is ignored); none when the address cannot be
// read, the node cannot be reached or the deadline passes. Answers larger than 1 MiB fail.
std::optional<NodeReply> PostToNode(const std::string& url, const std::string& target, const std::string& body,
                                    const std::map<std::string, std::string>& headers,
                                    std::chrono::milliseconds deadline, std::string* error = nullptr);

}  // namespace server::backend
