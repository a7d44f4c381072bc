/*
 * Reads node addresses and sends one JSON POST to a node, blocking the calling thread. PostToNode
 * splits the URL with ReadNodeAddress, then chains resolve, connect, write and read, each step
 * started by the success of the one before. The handlers share result and done, which are examined
 * once the context stops running.
 */
#include "server/backend/NodeHttp.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <memory>

namespace server::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::optional<NodeAddress> ReadNodeAddress(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return std::nullopt;
  NodeAddress a;
  const std::string rest = url.substr(7);
  const size_t slash = rest.find('/');
  a.hostPort = rest.substr(0, slash);
  a.path = slash == std::string::npos ? "" : rest.substr(slash);
  size_t hostEnd = a.hostPort.size();
  // For "[::1]:7700" the bracket closes at index 4, so the host is "::1", hostEnd is 5 and the
  // port is "7700". Cutting at the first colon would split the IPv6 address itself.
  if (!a.hostPort.empty() && a.hostPort.front() == '[') {
    const size_t close = a.hostPort.find(']');
    if (close == std::string::npos) return std::nullopt;
    a.host = a.hostPort.substr(1, close - 1);
    hostEnd = close + 1;
    if (hostEnd < a.hostPort.size() && a.hostPort[hostEnd] != ':') return std::nullopt;
  } else {
    hostEnd = std::min(a.hostPort.find(':'), a.hostPort.size());
    a.host = a.hostPort.substr(0, hostEnd);
  }
  a.port = hostEnd < a.hostPort.size() ? a.hostPort.substr(hostEnd + 1) : "80";
  // "host:" leaves an empty port and is refused; only an address without the colon gets 80. An
  // IPv6 address without brackets fails here too: "fe80::1" is cut into the host "fe80" and the
  // port ":1".
  if (a.host.empty() || a.port.empty() || a.port.size() > 5 ||
      a.port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return a;
}

std::optional<NodeReply> PostToNode(const std::string& url, const std::string& target, const std::string& body,
                                    const std::map<std::string, std::string>& headers,
                                    std::chrono::milliseconds deadline, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<NodeReply> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const auto address = ReadNodeAddress(url);
  if (!address) return fail("not an http://host[:port] address");
  const std::string& host = address->host;
  const std::string& port = address->port;
  const std::string& hostPort = address->hostPort;

  // Every step is asynchronous on a private context that runs only until the deadline, so a
  // silent peer costs the deadline and nothing more.
  asio::io_context io;
  // These objects are declared after io and so destroyed before it. Handlers still pending at the
  // deadline are dropped without being called, so their references to these locals are not used
  // after the return.
  asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, hostPort);
  request.set(http::field::content_type, "application/json");
  request.set(http::field::connection, "close");
  // set replaces a field of the same name, so a caller's header wins over the defaults above.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  // Needs the body in place, since it derives Content-Length from it.
  request.prepare_payload();
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1 << 20);
  beast::error_code result = asio::error::timed_out;
  bool done = false;

  resolver.async_resolve(host, port, [&](beast::error_code ec, asio::ip::tcp::resolver::results_type endpoints) {
    if (ec) {
      result = ec;
      done = true;
      return;
    }
    stream.async_connect(endpoints, [&](beast::error_code ec2, const asio::ip::tcp::endpoint&) {
      if (ec2) {
        result = ec2;
        done = true;
        return;
      }
      http::async_write(stream, request, [&](beast::error_code ec3, size_t) {
        if (ec3) {
          result = ec3;
          done = true;
          return;
        }
        http::async_read(stream, buffer, parser, [&](beast::error_code ec4, size_t) {
          result = ec4;
          done = true;
        });
      });
    });
  });
  // Returns as soon as no work is left, so a quick answer does not wait out the deadline.
  io.run_for(deadline);
  if (!done) return fail("no answer within " + std::to_string(deadline.count()) + " ms");
  if (result) return fail(result.message());
  // A status such as 500 is still a reply; none is kept for a bad address, a failed exchange or a
  // timeout.
  return NodeReply{static_cast<int>(parser.get().result_int()), parser.get().body()};
}

}  // namespace server::backend
