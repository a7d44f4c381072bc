// A small HTTP server on 127.0.0.1 for tests of the clients built on the engine's HTTP client:
// it runs on the test's own io_context (the engine's frame-polled loop), reads one request from
// each connection, records it, answers it from a route and closes (plain, or TLS with a
// context the test makes). Its Asio and Beast code is in HttpTestServer.cpp, compiled once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/HttpTypes.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace eng::testing {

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
  TestHttpServer(boost::asio::io_context& io, Route route, boost::asio::ssl::context* tls = nullptr);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  uint16_t Port() const;
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
  std::vector<Seen> seen;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline Route Always(Answer answer) {
  return [answer](const Seen&) { return answer; };
}

}  // namespace eng::testing
