#include "server/net/Listener.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <spdlog/spdlog.h>

#include "server/net/HttpSession.h"
#include "server/net/Streams.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;

Listener::Listener(asio::io_context& context, asio::ssl::context* tls, RoomService& service)
    : context_(context), tls_(tls), service_(service), acceptor_(asio::make_strand(context)) {}

void Listener::Open(const asio::ip::tcp::endpoint& endpoint) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

void Listener::Start() { Accept(); }

void Listener::Stop() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
  });
}

asio::ip::tcp::endpoint Listener::LocalEndpoint() const { return acceptor_.local_endpoint(); }

void Listener::Accept() {
  auto strand = asio::make_strand(context_);
  acceptor_.async_accept(strand, [self = shared_from_this(), strand](beast::error_code ec, StrandSocket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!ec) {
      beast::error_code ignored;
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      auto endpoint = socket.remote_endpoint(ignored);
      std::string remote = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
      auto connectionStrand = std::make_shared<AsioStrand>(strand);
      if (self->tls_) {
        std::make_shared<TlsHttpSession>(TlsStream(TimedStream(std::move(socket)), *self->tls_), connectionStrand,
                                         self->service_, remote)
            ->Run();
      } else {
        std::make_shared<PlainHttpSession>(TimedStream(std::move(socket)), connectionStrand, self->service_, remote)
            ->Run();
      }
    } else {
      // Running out of descriptors must not end the accept loop, nor spin it: wait a moment.
      spdlog::warn("accept failed: {}", ec.message());
      auto pause = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), std::chrono::milliseconds(50));
      pause->async_wait([self, pause](beast::error_code) { self->Accept(); });
      return;
    }
    self->Accept();
  });
}

}  // namespace server
