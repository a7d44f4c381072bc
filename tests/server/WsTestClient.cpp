/*
 * Gives tests a blocking websocket client on top of asynchronous reads and writes. The constructor
 * connects and shakes hands synchronously, then starts a thread that runs the io_context; from
 * then on the stream is used on that thread alone. Sends are posted to it and queued in the
 * outbox, while a read loop parses each message into the inbox and signals the condition variable.
 * The waiting calls take messages from the inbox under the mutex, and a failed read marks the
 * connection closed and wakes them.
 */
#include "tests/server/WsTestClient.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace servertest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Held by shared_ptr because pending handlers keep a reference of their own.
struct WsTestClient::Impl : std::enable_shared_from_this<Impl> {
  asio::io_context context;
  websocket::stream<beast::tcp_stream> ws{context};
  beast::flat_buffer buffer;
  std::thread thread;
  // Keeps run() from returning while no operation is pending, for instance after a read has
  // failed.
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work;

  // Guards inbox, closed and close. The outbox and writing need no lock, being touched only by
  // handlers on the context's thread.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Json> inbox;
  bool closed = false;
  CloseInfo close;

  std::deque<std::pair<bool, std::string>> outbox;  // binary?, bytes
  bool writing = false;

  void Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
      std::lock_guard lock(self->mutex);
      if (ec) {
        self->closed = true;
        // Without a close frame from the server the code stays 0 and the reason empty.
        self->close.code = self->ws.reason().code;
        self->close.reason = std::string(self->ws.reason().reason.c_str());
        self->arrived.notify_all();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer.data());
      // Without this the next message would be appended to the bytes of this one.
      self->buffer.consume(self->buffer.size());
      Json message = Json::parse(text, nullptr, false);
      // Text that does not parse is still queued, under an op of its own, so it shows up in
      // failure output.
      if (message.is_discarded()) message = Json{{"op", "<not json>"}, {"text", text}};
      self->inbox.push_back(std::move(message));
      self->arrived.notify_all();
      // Posted, so the next read starts after this handler has released the lock.
      asio::post(self->context, [self] { self->Read(); });
    });
  }

  // Keeps one write in flight, as the stream requires. The front entry stays in the outbox until
  // its write completes, because the buffer only refers to its bytes; adding entries at the back
  // of a deque does not move it.
  void Write() {
    if (writing || outbox.empty()) return;
    writing = true;
    ws.binary(outbox.front().first);
    ws.async_write(asio::buffer(outbox.front().second), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing = false;
      self->outbox.pop_front();
      if (!ec) self->Write();
    });
  }
};

WsTestClient::WsTestClient(uint16_t port, const std::string& target) : WsTestClient(port, target, "127.0.0.1", "") {}

WsTestClient::WsTestClient(uint16_t port, const std::string& from, const std::string& forwardedFor)
    : WsTestClient(port, "/ws", from, forwardedFor) {}

WsTestClient::WsTestClient(uint16_t port, const std::string& target, const std::string& from,
                           const std::string& forwardedFor)
    : impl_(std::make_shared<Impl>()) {
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  auto& socket = beast::get_lowest_layer(impl_->ws).socket();
  socket.open(asio::ip::tcp::v4());
  // Binding before connecting chooses the source address the server sees; port 0 takes any free
  // one.
  socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
  socket.connect(endpoint);
  // The decorator alters the upgrade request, so it has to be set before the handshake.
  if (!forwardedFor.empty())
    impl_->ws.set_option(websocket::stream_base::decorator(
        [forwardedFor](websocket::request_type& request) { request.set("X-Forwarded-For", forwardedFor); }));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target);
  impl_->work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(impl_->context.get_executor());
  impl_->Read();
  impl_->thread = std::thread([impl = impl_] { impl->context.run(); });
}

WsTestClient::~WsTestClient() {
  // Closed on the context's thread, since a socket must not be used from two threads at once.
  asio::post(impl_->context, [impl = impl_] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
  // With the socket closed the pending read ends, run() runs out of work and no handler is
  // left holding the client.
  impl_->work.reset();
  impl_->thread.join();
}

void WsTestClient::SendText(const std::string& text) {
  asio::post(impl_->context, [impl = impl_, text] {
    impl->outbox.emplace_back(false, text);
    impl->Write();
  });
}

void WsTestClient::SendBinary(const std::string& bytes) {
  asio::post(impl_->context, [impl = impl_, bytes] {
    impl->outbox.emplace_back(true, bytes);
    impl->Write();
  });
}

// Messages that arrived before a close are still handed out. An empty result means a timeout, or a
// closed connection with nothing left.
std::optional<Json> WsTestClient::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->arrived.wait_for(lock, timeout, [&] { return !impl_->inbox.empty() || impl_->closed; })) return std::nullopt;
  if (impl_->inbox.empty()) return std::nullopt;
  Json message = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return message;
}

Json WsTestClient::Expect(const std::string& op, std::optional<int64_t> rid, std::chrono::milliseconds timeout) {
  return ExpectMatch(
      [&](const Json& m) { return m.value("op", "") == op && (!rid || (m.contains("rid") && m["rid"] == *rid)); },
      "\"" + op + "\"" + (rid ? " with rid " + std::to_string(*rid) : ""), timeout);
}

// Takes the first match and leaves the rest in order: with state and event queued, asking for
// event leaves state for a later call.
Json WsTestClient::ExpectMatch(const std::function<bool(const Json&)>& match, const std::string& what,
                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  Json found;
  // The condition is tested before any waiting, so a message already queued is found at once. It
  // runs with the lock held, which lets it remove the match itself.
  bool ok = impl_->arrived.wait_for(lock, timeout, [&] {
    for (auto it = impl_->inbox.begin(); it != impl_->inbox.end(); ++it) {
      if (match(*it)) {
        found = std::move(*it);
        impl_->inbox.erase(it);
        return true;
      }
    }
    return impl_->closed;
  });
  if (!ok || found.is_null()) {
    std::string queued;
    for (const auto& m : impl_->inbox) queued += m.dump() + "\n";
    ADD_FAILURE() << "no " << what << " message"
                  << (impl_->closed ? " (connection closed: " + std::to_string(impl_->close.code) + " " +
                                          impl_->close.reason + ")"
                                    : "")
                  << "; queued:\n" << queued;
    // ADD_FAILURE does not end the test, so the caller gets a recognisable message back.
    return Json{{"op", "<missing>"}};
  }
  return found;
}

// Relies on the server answering with the same op and rid; other messages that arrive meanwhile
// stay queued.
Json WsTestClient::Request(Json request) {
  int64_t rid = nextRid_++;
  request["rid"] = rid;
  Send(request);
  return Expect(request.value("op", ""), rid);
}

Json WsTestClient::Connect(const std::string& token, const std::string& appVersion) {
  Json hello = {{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", appVersion}};
  if (!token.empty()) hello["token"] = token;
  Json reply = Request(hello);
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  // Takes the state message too, so it does not linger in the queue and confuse later checks.
  Json state = Expect("state");
  EXPECT_EQ(state.value("state", ""), "master");
  return reply;
}

// Counts what is queued now, without waiting or removing; messages already taken are not included.
size_t WsTestClient::Count(const std::string& op) {
  std::lock_guard lock(impl_->mutex);
  size_t n = 0;
  for (const auto& m : impl_->inbox) n += m.value("op", "") == op;
  return n;
}

size_t WsTestClient::CountMatch(const std::function<bool(const Json&)>& match) {
  std::lock_guard lock(impl_->mutex);
  size_t n = 0;
  for (const auto& m : impl_->inbox) n += match(m);
  return n;
}

void WsTestClient::Clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->inbox.clear();
}

std::optional<CloseInfo> WsTestClient::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->arrived.wait_for(lock, timeout, [&] { return impl_->closed; })) return std::nullopt;
  return impl_->close;
}

// Cuts the TCP connection without a websocket close frame, as a lost network would. The object
// stays usable, and its destructor may close the socket again because errors are ignored.
void WsTestClient::Drop() {
  asio::post(impl_->context, [impl = impl_] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
}

}  // namespace servertest
