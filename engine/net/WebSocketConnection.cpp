/*
 * Carries text messages over one WebSocket, plain or TLS, as a chain of asynchronous steps:
 * resolve, connect, optional TLS handshake, upgrade, then a read loop beside a write queue. The
 * public class is a thin shell around a shared Impl, and the pending handlers hold that Impl too,
 * so it can outlive the shell. A single state value ties the steps together: a step that completes
 * after the state has moved on returns without effect. Failures meet in one place, which tears the
 * socket down and reports a reason. There are no locks, so calls and the io_context must run on
 * the same thread.
 */
#include "engine/net/WebSocketConnection.h"

#include <chrono>
#include <deque>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/Log.h"
#include "engine/net/ByteStream.h"
#include "engine/net/TlsClient.h"

namespace eng::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

// Must be owned by a shared_ptr, since the asynchronous steps capture shared_from_this(). State
// moves forward and never returns to Idle, so one Impl serves one connection.
struct WebSocketConnection::Impl : std::enable_shared_from_this<Impl> {
  enum class State { Idle, Opening, Open, Closing, Closed };

  // One WebSocket layer for ws and wss: the byte stream under it is plain or TLS.
  using Stream = websocket::stream<ByteStream>;

  Impl(asio::io_context& io, Handlers h, WebSocketOptions o)
      : context(io), resolver(io), deadline(io), handlers(std::move(h)), options(std::move(o)) {}

  asio::io_context& context;
  tcp::resolver resolver;
  asio::steady_timer deadline;
  std::optional<ssl::context> tls;
  std::optional<Stream> ws;  // after tls: a TLS stream holds on to its context
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  bool writing = false;
  State state = State::Idle;
  // Stays 0 unless a close frame from the server ended the connection; a reset or a time-out
  // leaves it at 0.
  int serverCloseCode = 0;
  Handlers handlers;
  WebSocketOptions options;
  WebSocketUrl url;

  beast::tcp_stream& Lowest() { return ws->next_layer().Lowest(); }

  void Open(const WebSocketUrl& target) {
    // A second Open is ignored, even after a close; connecting again takes a new object.
    if (state != State::Idle) return;
    url = target;
    state = State::Opening;
    if (url.secure) {
      tls.emplace(ssl::context::tls_client);
      error_code ec;
      if (!tls::ConfigureClient(*tls, options.caFile, ec)) {
        // Reported from the loop like every other outcome, never inside the caller's Open.
        asio::post(context, [self = shared_from_this(), why = ec.message()] {
          self->Fail("the trusted certificates could not be loaded: " + why);
        });
        return;
      }
      ws.emplace(ByteStream::Tls(context, *tls));
    } else {
      ws.emplace(ByteStream::Plain(context));
    }
    deadline.expires_after(std::chrono::milliseconds(options.connectTimeoutMs));
    // One deadline covers resolving, connecting, TLS and the upgrade together, so a slow early
    // step leaves less time for the later ones. The state check matters because an expiry may
    // already be queued when cancel() is called.
    deadline.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && self->state == State::Opening) self->Fail("timed out while connecting");
    });
    resolver.async_resolve(url.host, std::to_string(url.port),
                           [self = shared_from_this()](error_code ec, tcp::resolver::results_type r) {
                             self->OnResolved(ec, std::move(r));
                           });
  }

  void OnResolved(error_code ec, tcp::resolver::results_type results) {
    if (state != State::Opening) return;
    if (ec) return Fail("the address could not be resolved: " + ec.message());
    Lowest().async_connect(results, [self = shared_from_this()](error_code e, const tcp::endpoint&) {
      self->OnConnected(e);
    });
  }

  void OnConnected(error_code ec) {
    if (state != State::Opening) return;
    if (ec) return Fail("could not connect: " + ec.message());
    // The error code is passed so that a failure does not throw; it is not examined, as the option
    // affects latency and not correctness.
    Lowest().socket().set_option(tcp::no_delay(true), ec);
    if (!ws->next_layer().Secure()) return Upgrade();
    if (!ws->next_layer().ExpectHost(url.host)) return Fail("the TLS host name could not be set");
    ws->next_layer().AsyncTlsHandshake([self = shared_from_this()](error_code e) {
      if (self->state != State::Opening) return;
      if (e) return self->Fail("TLS handshake failed: " + e.message());
      self->Upgrade();
    });
  }

  void Upgrade() {
    // From here the WebSocket layer keeps its own time (handshake, pings on silence).
    Lowest().expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::milliseconds(options.connectTimeoutMs);
    // With pings on, Beast sends one after half the idle time: at 30000 ms, a ping goes out after
    // about 15 s of silence and the read fails at about 30 s. Zero or less turns both off, so a
    // silent peer is then not noticed by a timer.
    if (options.idleTimeoutMs > 0) {
      timeout.idle_timeout = std::chrono::milliseconds(options.idleTimeoutMs);
      timeout.keep_alive_pings = true;
    } else {
      timeout.idle_timeout = websocket::stream_base::none();
      timeout.keep_alive_pings = false;
    }
    ws->set_option(timeout);
    ws->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "ludo-quorvel");
    }));
    // A longer message fails the read, which ends the connection through OnRead.
    ws->read_message_max(options.maxMessageBytes);
    ws->text(true);
    ws->async_handshake(url.HostHeader(), url.target, [self = shared_from_this()](error_code ec) {
      self->OnUpgraded(ec);
    });
  }

  void OnUpgraded(error_code ec) {
    if (state != State::Opening) return;
    if (ec) return Fail("the WebSocket upgrade failed: " + ec.message());
    state = State::Open;
    deadline.cancel();
    Read();
    // Messages handed over while still connecting leave here, ahead of anything onOpen sends.
    Flush();
    if (handlers.onOpen) {
      auto onOpen = handlers.onOpen;  // the handler may close and so clear the handlers
      onOpen();
    }
  }

  void Read() {
    ws->async_read(buffer, [self = shared_from_this()](error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(error_code ec) {
    if (state != State::Open) return;
    if (ec) {
      if (ec == websocket::error::closed) {
        std::string reason = "closed by the server";
        // Stored before Fail, so the onClosed handler can already read it.
        serverCloseCode = static_cast<int>(ws->reason().code);
        if (!ws->reason().reason.empty()) reason += ": " + std::string(ws->reason().reason.c_str());
        return Fail(reason);
      }
      return Fail("connection lost: " + ec.message());
    }
    // The text is copied out and the buffer emptied before the next read starts, because that read
    // appends to the same buffer. The handler is called last, from a copy, since it may close the
    // connection and clear the handlers.
    std::string message = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    Read();
    if (handlers.onMessage) {
      auto onMessage = handlers.onMessage;
      onMessage(std::move(message));
    }
  }

  // Before the connection is open the message just waits in the outbox; once closing has begun it
  // is dropped silently.
  void Send(std::string message) {
    if (state == State::Closing || state == State::Closed) return;
    outbox.push_back(std::move(message));
    Flush();
  }

  // Starts at most one write, as Beast allows no second one while the first is pending. The
  // message stays at the front until its write completes because the buffer points into it;
  // push_back on a deque leaves that element in place. Each completion starts the next, so
  // messages leave in the order given.
  void Flush() {
    if ((state != State::Open && state != State::Closing) || writing || outbox.empty()) return;
    writing = true;
    ws->async_write(asio::buffer(outbox.front()), [self = shared_from_this()](error_code ec, size_t) {
      self->writing = false;
      if (self->state != State::Open && self->state != State::Closing) return;
      if (ec) return self->Fail("sending failed: " + ec.message());
      self->outbox.pop_front();
      if (self->state == State::Closing && self->outbox.empty()) return self->SendClose();
      self->Flush();
    });
  }

  // Clearing the handlers first means a close asked for by the owner is never reported through
  // onClosed. While still connecting there is nobody to send a close frame to, so the attempt is
  // cut off and queued messages are discarded.
  void Close() {
    handlers = {};
    if (state == State::Open) {
      // What was handed over before the close still leaves, then the close frame.
      state = State::Closing;
      if (!writing && outbox.empty()) SendClose();
      return;
    }
    if (state == State::Closing || state == State::Closed) return;
    ShutDown();
  }

  void SendClose() {
    ws->async_close(websocket::close_code::normal, [self = shared_from_this()](error_code) { self->ShutDown(); });
  }

  // Cancels whatever is pending; nothing is reported.
  void ShutDown() {
    state = State::Closed;
    outbox.clear();
    deadline.cancel();
    resolver.cancel();
    // Empty when Open was never called or the certificates failed to load.
    if (ws) {
      error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
      Lowest().socket().close(ignored);
    }
  }

  // Reports at most once: the state is Closed and the handlers are cleared before the callback
  // runs, so it may call back into this object or destroy its owner.
  void Fail(const std::string& reason) {
    if (state == State::Closed) return;
    ShutDown();
    auto onClosed = std::move(handlers.onClosed);
    handlers = {};
    if (onClosed) onClosed(reason);
  }
};

WebSocketConnection::WebSocketConnection(asio::io_context& context, Handlers handlers,
                                         WebSocketOptions options)
    : impl_(std::make_shared<Impl>(context, std::move(handlers), std::move(options))) {}

// Does not wait: after an open connection, the Impl lives on in its pending handlers until the
// queue and the close frame are done, provided the io_context keeps being polled.
WebSocketConnection::~WebSocketConnection() {
  impl_->Close();
}

void WebSocketConnection::Open(const WebSocketUrl& url) {
  impl_->Open(url);
}

void WebSocketConnection::Send(std::string message) {
  impl_->Send(std::move(message));
}

void WebSocketConnection::Close() {
  impl_->Close();
}

bool WebSocketConnection::IsOpen() const {
  return impl_->state == Impl::State::Open;
}

// Already true while the last messages and the close frame are still leaving.
bool WebSocketConnection::IsClosed() const {
  return impl_->state == Impl::State::Closed || impl_->state == Impl::State::Closing;
}

int WebSocketConnection::ServerCloseCode() const {
  return impl_->serverCloseCode;
}

// Includes the message being written, so it reaches 0 only after that write completes or the
// connection is shut down.
size_t WebSocketConnection::QueuedMessages() const {
  return impl_->outbox.size();
}

}  // namespace eng::net
