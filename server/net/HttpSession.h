#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <memory>
#include <optional>
#include <string>

#include "server/net/AsioStrand.h"
#include "server/net/ConnectionSlots.h"
#include "server/net/Streams.h"

namespace server {

class RoomService;

// The requests of a new connection: a WebSocket upgrade at /ws becomes a WsSession (when a
// WebSocket slot is free); anything else is answered by HttpEndpoints or the HTTP API, and the
// connection is kept for the next request when the client asks to keep it.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& stream, std::shared_ptr<AsioStrand> strand, RoomService& service, std::string remote,
              ConnectionSlots::Slot slot);
  void Run();

 private:
  void DoRead();
  void OnRead(boost::beast::error_code ec);
  void Answer(boost::beast::http::status status, std::string contentType, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {});
  void Shutdown();

  Stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response_;
  std::shared_ptr<AsioStrand> strand_;
  RoomService& service_;
  std::string remote_;
  ConnectionSlots::Slot slot_;
  bool keepAlive_ = false;  // the request being answered asked to keep the connection
};

using PlainHttpSession = HttpSession<TimedStream>;
using TlsHttpSession = HttpSession<TlsStream>;

}  // namespace server
