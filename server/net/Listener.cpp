#include "server/net/Listener.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <spdlog/spdlog.h>

#include "server/net/HttpSession.h"
#include "server/net/Streams.h"
#include "server/rooms/RoomService.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;

Listener::Listener(IoThreads& threads, asio::ssl::context* tls, RoomService& service,
                   std::shared_ptr<ConnectionSlots> slots)
    : threads_(threads),
      tls_(tls),
      service_(service),
      acceptor_(threads.Main()),
      slots_(std::move(slots)) {}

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
  const unsigned lane = threads_.Next();
  acceptor_.async_accept(threads_.Context(lane).get_executor(), [self = shared_from_this(), lane](beast::error_code ec,
                                                                                                 StrandSocket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!ec) {
      ConnectionSlots::Slot slot = self->slots_->TryAccept();
      if (!slot.Held()) {
        self->Refuse(socket);
        self->Accept();
        return;
      }
      beast::error_code ignored;
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      auto endpoint = socket.remote_endpoint(ignored);
      std::string remote = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
      const std::shared_ptr<AsioStrand>& connectionStrand = self->threads_.Strand(lane);
      // The session starts on its own thread: everything it does from then on runs there.
      if (self->tls_) {
        auto session = std::make_shared<TlsHttpSession>(TlsStream(TimedStream(std::move(socket)), *self->tls_),
                                                        connectionStrand, self->service_, remote, std::move(slot));
        connectionStrand->Post([session] { session->Run(); });
      } else {
        auto session = std::make_shared<PlainHttpSession>(TimedStream(std::move(socket)), connectionStrand,
                                                          self->service_, remote, std::move(slot));
        connectionStrand->Post([session] { session->Run(); });
      }
    } else {
      // Running out of descriptors must not end the accept loop, nor spin it: wait a moment.
      // The connection slots keep below the limit, so this means something else holds them.
      self->acceptFailures_.Report(ec.message());
      auto pause = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), std::chrono::milliseconds(50));
      pause->async_wait([self, pause](beast::error_code) { self->Accept(); });
      return;
    }
    self->Accept();
  });
}

// Every HTTP slot is taken (connections that send nothing, or a flood of requests): the
// newcomer learns it at once rather than waiting in the backlog. The answer fits an empty send
// buffer, so one non-blocking write sends it whole or not at all; a TLS port cannot speak
// before its handshake, so there the connection is only closed.
void Listener::Refuse(StrandSocket& socket) {
  Metrics::Add(service_.GetMetrics().errorsLimited);
  refusals_.Report("every HTTP connection slot is taken (max_http_connections)");
  beast::error_code ignored;
  if (!tls_) {
    static constexpr std::string_view kFull =
        "HTTP/1.1 503 Service Unavailable\r\nServer: ludo-server\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 12\r\nConnection: close\r\n\r\nserver full\n";
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(kFull.data(), kFull.size()), ignored);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
  socket.close(ignored);
}

}  // namespace server
