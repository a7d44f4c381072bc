// A small HTTP server on 127.0.0.1 for tests of the clients built on the engine's HTTP client:
// it runs on the test's own io_context (the engine's frame-polled loop), reads one request from
// each connection, records it, answers it from a route and closes (plain, or TLS with a
// context the test makes).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/net/HttpTypes.h"

namespace eng::testing {

namespace httpserver_detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
}  // namespace httpserver_detail
using namespace httpserver_detail;

// What the server was sent.
struct Seen {
  std::string method;
  std::string target;
  std::string body;
  eng::net::HttpHeaders headers;
  std::string Header(const std::string& name) const {
    eng::net::HttpResponse r;
    r.headers = headers;
    return r.Header(name);
  }
};

// What it answers: a message made from status, headers and body, or `raw` bytes as they are
// (broken or chunked answers); `hold` keeps the connection open after sending `raw`, if any.
struct Answer {
  int status = 200;
  eng::net::HttpHeaders headers;
  std::string body;
  std::string raw;
  bool hold = false;
};

using Route = std::function<Answer(const Seen&)>;

// Accepts connections on 127.0.0.1, reads one request from each, answers it and closes.
class TestHttpServer {
 public:
  TestHttpServer(asio::io_context& io, Route route, ssl::context* tls = nullptr)
      : acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}), route_(std::move(route)), tls_(tls) {
    Accept();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(Port()) + path;
  }
  std::vector<Seen> seen;

 private:
  template <class Stream>
  struct Session {
    template <class... Args>
    explicit Session(Args&&... args) : stream(std::forward<Args>(args)...) {}
    Stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::string reply;
  };

  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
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
      seen.push_back(request);
      Answer answer = route_(request);
      if (answer.hold) {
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
};

inline Route Always(Answer answer) {
  return [answer](const Seen&) { return answer; };
}

}  // namespace eng::testing
