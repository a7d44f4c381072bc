#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

#include "server/net/ConnectionSlots.h"
#include "server/net/IoThreads.h"
#include "server/net/Streams.h"
#include "server/net/RepeatedFailureLog.h"

namespace server {

class RoomService;

// Accepts TCP connections and starts an HTTP session for each on the I/O threads in turn (the
// connection stays on its thread for its life), speaking TLS
// when a TLS context is given. Each connection holds one of `slots`; one accepted while every
// HTTP slot is taken is answered 503 at once and closed.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(IoThreads& threads, boost::asio::ssl::context* tls, RoomService& service,
           std::shared_ptr<ConnectionSlots> slots);

  // Binds and listens; throws boost::system::system_error when the address cannot be used.
  void Open(const boost::asio::ip::tcp::endpoint& endpoint);
  void Start();
  void Stop();
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;

 private:
  void Accept();
  void Refuse(StrandSocket& socket);

  IoThreads& threads_;
  boost::asio::ssl::context* tls_;
  RoomService& service_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<ConnectionSlots> slots_;
  RepeatedFailureLog acceptFailures_{"accept failed"};
  RepeatedFailureLog refusals_{"connection refused"};
};

}  // namespace server
