#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>

#include "server/rooms/WebRpcForwarder.h"

namespace server {

struct ServerConfig;

// Forwards web RPCs as HTTP POSTs to the configured backend address over a pool of kept-alive
// connections: at most `webrpc_max_connections` for all clients together, so the web RPCs of
// any number of clients cost a bounded number of descriptors. A call that finds them all busy
// waits for one (within its `webrpc_timeout_ms`). https addresses are checked against the
// system's trusted certificates and the host name. An answer over `webrpc_max_answer_bytes`
// fails and its connection is closed.
class HttpWebRpcForwarder : public WebRpcForwarder {
 public:
  // Throws ConfigError when the address cannot be read.
  HttpWebRpcForwarder(boost::asio::io_context& context, const ServerConfig& config);
  ~HttpWebRpcForwarder() override;

  void Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) override;
  // Asks the backend's `POST <webrpc_url>/.session` (with the session headers of a web RPC).
  void CheckSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                    std::function<void(SessionState)> done) override;

  // The connections and the calls waiting for one; defined in the source, named here only for
  // its own connections.
  struct Pool;

 private:
  // Shared with the pending operations, which may outlive the forwarder at shutdown.
  std::shared_ptr<Pool> pool_;
};

}  // namespace server
