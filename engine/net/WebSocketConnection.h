// One client WebSocket connection on the frame-polled network loop: connect (TLS for wss), text
// messages in and out, close. Outgoing messages wait in order while the connection opens and
// while an earlier write is on the wire. Handlers run inside NetLoop::Poll, on the main thread.
//
// Close() (and the destructor) silence the connection at once: no handler runs after it, so an
// owner may go away with operations still pending.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/net/WebSocketUrl.h"

namespace boost::asio {
class io_context;
}

namespace eng::net {

struct WebSocketOptions {
  int connectTimeoutMs = 10000;    // resolve, TCP, TLS and the upgrade together
  int idleTimeoutMs = 20000;       // silence after which pings found no peer; 0: never
  size_t maxMessageBytes = 4u << 20;  // a larger incoming message fails the connection
  // A PEM file of trusted certificates for wss in place of the system's store (tests, private
  // deployments). Certificates are always checked, and so is the host name.
  std::string caFile;
};

class WebSocketConnection {
 public:
  struct Handlers {
    std::function<void()> onOpen;
    std::function<void(std::string message)> onMessage;
    // Once, when an open connection ends or an opening fails, with a readable reason.
    std::function<void(std::string reason)> onClosed;
  };

  WebSocketConnection(boost::asio::io_context& context, Handlers handlers,
                      WebSocketOptions options = {});
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // Starts opening; onOpen or onClosed follows. One opening per connection object.
  void Open(const WebSocketUrl& url);
  // Queues one text message; sent as soon as the connection is open.
  void Send(std::string message);
  // Ends the connection politely (a close frame) and silences every handler.
  void Close();

  bool IsOpen() const;
  bool IsClosed() const;  // closed by either side, or the opening failed
  size_t QueuedMessages() const;
  // The close code of the server's close frame (1001: the server is going away), 0 while the
  // server has sent none.
  int ServerCloseCode() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace eng::net
