/*
 * Serves one accepted connection as a chain of asynchronous steps: an optional TLS handshake, then
 * a read, an answer, and either the next read or a shutdown. Each pending handler holds a
 * shared_ptr to the session, so a path that starts no further operation lets the session be
 * destroyed, and its socket and slot go with it. A WebSocket upgrade leaves the chain by moving
 * the stream, the slot and the parsed request into a WsSession. The session must therefore be
 * owned by a shared_ptr before Run is called.
 */
#include "server/net/HttpSession.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include <cctype>

#include "server/HttpEndpoints.h"
#include "server/config/AddressSet.h"
#include "server/net/WsSession.h"
#include "server/rooms/RoomService.h"

namespace server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

template <class Stream>
constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

}  // namespace

template <class Stream>
HttpSession<Stream>::HttpSession(Stream&& stream, std::shared_ptr<AsioStrand> strand, RoomService& service,
                                 std::string remote, ConnectionSlots::Slot slot)
    : stream_(std::move(stream)),
      strand_(std::move(strand)),
      service_(service),
      remote_(std::move(remote)),
      slot_(std::move(slot)) {}

template <class Stream>
void HttpSession<Stream>::Run() {
  // This limit covers the TLS handshake; DoRead sets a new one for the request. A failed handshake
  // starts nothing more, which ends the session without an answer.
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
  if constexpr (kTls<Stream>) {
    stream_.async_handshake(boost::asio::ssl::stream_base::server,
                            [self = this->shared_from_this()](beast::error_code ec) {
                              if (!ec) self->DoRead();
                            });
  } else {
    DoRead();
  }
}

template <class Stream>
void HttpSession<Stream>::DoRead() {
  // A parser takes a single message, so each request needs a new one. buffer_ is kept, since it
  // may already hold the first bytes of the following request.
  parser_.emplace();
  parser_->header_limit(8 * 1024);
  parser_->body_limit(64 * 1024);
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
  http::async_read(stream_, buffer_, *parser_,
                   [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
}

template <class Stream>
void HttpSession<Stream>::OnRead(beast::error_code ec) {
  // Reset for each request, so that the early answers below close the connection even when the
  // previous request kept it. After an oversized request, the unread rest could not be told from a
  // new request.
  keepAlive_ = false;
  if (ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit)
      Answer(http::status::payload_too_large, "text/plain; charset=utf-8", "request too large\n");
    // Other errors, such as a timeout or the client closing, get no answer; returning drops the
    // last reference to the session.
    return;
  }
  auto& request = parser_->get();
  std::string target(request.target());
  if (beast::websocket::is_upgrade(request)) {
    // The query is left out of the comparison: "/ws?a=1" is cut to "/ws", and a target without "?"
    // is compared whole.
    if (target.substr(0, target.find('?')) != "/ws") {
      Answer(http::status::not_found, "text/plain; charset=utf-8", "WebSocket endpoint is /ws\n");
      return;
    }
    if (service_.Config().BackendOnly()) {
      Answer(http::status::not_found, "text/plain; charset=utf-8", "this node serves the account backend only\n");
      return;
    }
    // The slot is taken here, before the upgrade completes, in one step: a burst of upgrades
    // cannot all pass a check of the count and then all open.
    if (!slot_.TakeWebSocket()) {
      Metrics::Add(service_.GetMetrics().errorsLimited);
      Answer(http::status::service_unavailable, "text/plain; charset=utf-8", "server full\n");
      return;
    }
    // Behind a configured reverse proxy the connection counts as the client it forwards.
    const auto forwardedFor = request["X-Forwarded-For"];
    std::string client = AddressSet::ClientOf(remote_, std::string_view(forwardedFor.data(), forwardedFor.size()),
                                              service_.TrustedProxies());
    if constexpr (kTls<Stream>) {
      // The slot travels with the connection, so the WebSocket count falls when the new session
      // lets go of it, not when this one ends. A TLS stream moves whole because it carries the
      // encryption state; the plain one gives up just its socket.
      std::make_shared<TlsWsSession>(std::move(stream_), strand_, service_, true, std::move(client), std::move(slot_))
          ->Run(parser_->release());
    } else {
      std::make_shared<PlainWsSession>(stream_.release_socket(), strand_, service_, false, std::move(client), std::move(slot_))
          ->Run(parser_->release());
    }
    return;
  }
  // Read only now, past the upgrade branch, so it applies to the API and endpoint answers alone.
  keepAlive_ = request.keep_alive();
  if (HttpApi* api = service_.Api(); api && api->Serves(target)) {
    // Behind a configured reverse proxy the request is the client's it forwards (the sign-in
    // throttle counts by it), and the proxy is never taken for a node of the cluster.
    const auto forwardedFor = request["X-Forwarded-For"];
    HttpApiRequest call{std::string(request.method_string()),
                        target,
                        std::string(request[http::field::authorization]),
                        request.body(),
                        AddressSet::ClientOf(remote_, std::string_view(forwardedFor.data(), forwardedFor.size()),
                                             service_.TrustedProxies()),
                        {},
                        remote_,
                        service_.TrustedProxies().Contains(AddressSet::WithoutPort(remote_))};
    for (const auto& field : request) {
      std::string name(field.name_string());
      // Header names are case-insensitive in HTTP, so they are lowered before the prefix test:
      // "X-Ludo-App-Id" is passed on as "x-ludo-app-id".
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name.rfind("x-ludo-", 0) == 0) call.headers.emplace(std::move(name), std::string(field.value()));
    }
    // The answer comes from a worker thread: it is written from this connection's executor.
    api->Handle(std::move(call), [self = this->shared_from_this()](HttpAnswer answer) {
      auto executor = self->stream_.get_executor();
      boost::asio::post(executor, [self, answer = std::move(answer)]() mutable {
        self->Answer(static_cast<http::status>(answer.status), std::move(answer.contentType), std::move(answer.body),
                     std::move(answer.headers));
      });
    });
    return;
  }
  // These endpoints return their answer directly, so unlike the API's it is written without a
  // post.
  HttpEndpoints endpoints(service_);
  HttpAnswer answer = endpoints.Handle(std::string(request.method_string()), target,
                                       std::string(request[http::field::authorization]), request.body());
  Answer(static_cast<http::status>(answer.status), std::move(answer.contentType), std::move(answer.body));
}

template <class Stream>
void HttpSession<Stream>::Answer(http::status status, std::string contentType, std::string body,
                                 std::vector<std::pair<std::string, std::string>> headers) {
  response_ = std::make_shared<http::response<http::string_body>>(status, 11);
  // Set before the fields below, which replace a server or content type header of the same name.
  for (auto& [name, value] : headers) response_->set(name, value);
  response_->set(http::field::server, "ludo-server");
  response_->set(http::field::content_type, contentType);
  response_->keep_alive(keepAlive_);
  response_->body() = std::move(body);
  // Derives Content-Length from the body, so it has to follow the body's assignment. The response
  // is a member because the write reads from it until its handler runs.
  response_->prepare_payload();
  http::async_write(stream_, *response_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
    // A kept connection waits for its next request as long as for its first one.
    if (!ec && self->keepAlive_)
      self->DoRead();
    else
      self->Shutdown();
  });
}

template <class Stream>
void HttpSession<Stream>::Shutdown() {
  if constexpr (kTls<Stream>) {
    // Tells the client that the TLS stream ends here; the handler does nothing but keep the
    // session alive until then.
    stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
  } else {
    beast::error_code ignored;
    // Closes the sending side only, after the answer has been written; the socket itself closes
    // with the session. An error is ignored because the client may already be gone.
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }
}

// The member templates are defined in this source file, so both stream types are instantiated here
// for other files to link against.
template class HttpSession<TimedStream>;
template class HttpSession<TlsStream>;

}  // namespace server
