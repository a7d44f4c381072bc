#include "server/backend/NodeHttp.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>

namespace server::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::optional<NodeReply> PostToNode(const std::string& url, const std::string& target, const std::string& body,
                                    const std::map<std::string, std::string>& headers,
                                    std::chrono::milliseconds deadline, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<NodeReply> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (url.rfind("http://", 0) != 0) return fail("not an http:// address");
  const std::string rest = url.substr(7);
  const std::string hostPort = rest.substr(0, rest.find('/'));
  const size_t colon = hostPort.rfind(':');
  const std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : hostPort.substr(colon + 1);

  // Every step is asynchronous on a private context that runs only until the deadline, so a
  // silent peer costs the deadline and nothing more.
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, hostPort);
  request.set(http::field::content_type, "application/json");
  request.set(http::field::connection, "close");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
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
  io.run_for(deadline);
  if (!done) return fail("no answer within " + std::to_string(deadline.count()) + " ms");
  if (result) return fail(result.message());
  return NodeReply{static_cast<int>(parser.get().result_int()), parser.get().body()};
}

}  // namespace server::backend
