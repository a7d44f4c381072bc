/*
 * Runs a loopback HTTP server entirely through asynchronous callbacks, so nothing moves until the
 * caller runs the io_context. Each accepted socket becomes a session, passes a TLS handshake if a
 * context was given, and then goes through one read, one route call and at most one write. The
 * callbacks share ownership of the session, which keeps its stream and buffers alive between
 * steps. Requests land in the public `seen` list through a reference.
 */
#include "tests/engine/HttpTestServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <sstream>

namespace eng::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct TestHttpServer::Impl {
  // Port 0 lets the system pick a free port, which Port() reads back.
  Impl(asio::io_context& io, Route route, ssl::context* tls, std::vector<Seen>& seenBy)
      : acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}), route_(std::move(route)), tls_(tls), seen(seenBy) {
    Accept();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  bool Secure() const { return tls_ != nullptr; }

 private:
  template <class Stream>
  struct Session {
    template <class... Args>
    explicit Session(Args&&... args) : stream(std::forward<Args>(args)...) {}
    Stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Kept in the session because asio::buffer only points at the bytes, which must outlive the
    // asynchronous write.
    std::string reply;
  };

  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // Destroying the acceptor ends the pending accept with an error, so this returns before
      // touching members.
      if (ec) return;
      if (tls_) {
        auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), *tls_);
        s->stream.async_handshake(ssl::stream_base::server, [this, s](beast::error_code e) {
          if (!e) Serve(s);
        });
      } else {
        Serve(std::make_shared<Session<beast::tcp_stream>>(std::move(socket)));
      }
      Accept();
    });
  }

  template <class S>
  void Serve(std::shared_ptr<S> s) {
    http::async_read(s->stream, s->buffer, s->request, [this, s](beast::error_code ec, size_t) {
      if (ec) return;
      Seen request{std::string(s->request.method_string()), std::string(s->request.target()), s->request.body(), {}};
      for (const auto& f : s->request) request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      // Recorded before the route runs, so the route already finds this request in `seen`.
      seen.push_back(request);
      Answer answer = route_(request);
      if (answer.hold) {
        // Without this reference the session would die with its last callback and close the
        // socket. The void pointer lets plain and TLS sessions share one list.
        held_.push_back(s);
        if (answer.raw.empty()) return;
        s->reply = answer.raw;
        asio::async_write(s->stream, asio::buffer(s->reply), [s](beast::error_code, size_t) {});
        return;
      }
      if (answer.raw.empty()) {
        http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
        for (const auto& [name, value] : answer.headers) res.insert(name, value);
        res.body() = answer.body;
        // Sets Content-Length from the body, so "hello" gives 5.
        res.prepare_payload();
        std::ostringstream text;
        text << res;
        s->reply = text.str();
      } else {
        s->reply = answer.raw;
      }
      asio::async_write(s->stream, asio::buffer(s->reply), [s](beast::error_code, size_t) {
        beast::error_code ignored;
        beast::get_lowest_layer(s->stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
  }

  tcp::acceptor acceptor_;
  Route route_;
  ssl::context* tls_;
  std::vector<std::shared_ptr<void>> held_;
  std::vector<Seen>& seen;
};

TestHttpServer::TestHttpServer(asio::io_context& io, Route route, ssl::context* tls)
    : impl_(std::make_unique<Impl>(io, std::move(route), tls, seen)) {}

TestHttpServer::~TestHttpServer() = default;

uint16_t TestHttpServer::Port() const {
  return impl_->Port();
}

std::string TestHttpServer::Url(const std::string& path, const std::string& host) const {
  return std::string(impl_->Secure() ? "https://" : "http://") + host + ":" + std::to_string(Port()) + path;
}

}  // namespace eng::testing
