// The byte stream under the engine's network clients: plain TCP or TLS over TCP, behind one
// type. Beast's layers on top of it (the WebSocket stream) are compiled once for both kinds, and
// each kind's own operations in a unit of its own (ByteStreamPlain.cpp, ByteStreamTls.cpp):
// a WebSocket layer instantiated over both kinds in one unit was the heaviest unit of the build.
//
// Every operation completes on the stream's executor, as it does on the stream underneath. The
// erasure costs a virtual call and a small allocation or two per read or write, which a game's
// client traffic does not notice. Internal to engine/net: it needs Boost.Beast's headers.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace eng::net {

// A completion handler of any type, called at most once.
template <class... Args>
class AnyCompletion {
 public:
  AnyCompletion() = default;
  template <class Handler, class = std::enable_if_t<!std::is_same_v<std::decay_t<Handler>, AnyCompletion>>>
  explicit AnyCompletion(Handler&& handler)
      : handler_(std::make_unique<Of<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const { return handler_ != nullptr; }

  // The handler leaves this object before it runs: it may start the next operation with itself.
  void operator()(Args... args) {
    auto handler = std::move(handler_);
    handler->Call(std::forward<Args>(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(Args... args) = 0;
  };
  template <class Handler>
  struct Of final : Base {
    template <class H>
    explicit Of(H&& h) : handler(std::forward<H>(h)) {}
    void Call(Args... args) override { handler(std::forward<Args>(args)...); }
    Handler handler;
  };
  std::unique_ptr<Base> handler_;
};

class ByteStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using error_code = boost::beast::error_code;
  using IoDone = AnyCompletion<error_code, std::size_t>;
  using Done = AnyCompletion<error_code>;

  // What one kind of stream does.
  class Kind {
   public:
    virtual ~Kind() = default;
    virtual executor_type Executor() = 0;
    virtual boost::beast::tcp_stream& Lowest() = 0;
    virtual void ReadSome(std::vector<boost::asio::mutable_buffer> buffers, IoDone done) = 0;
    virtual void WriteSome(std::vector<boost::asio::const_buffer> buffers, IoDone done) = 0;
    // The end of a WebSocket connection at this layer (for TLS, its close_notify first).
    virtual void Teardown(boost::beast::role_type role, error_code& ec) = 0;
    virtual void AsyncTeardown(boost::beast::role_type role, Done done) = 0;
    virtual bool Secure() const = 0;
    // Over TLS: names `host` for SNI and makes the handshake check that the certificate names it
    // (false when the name could not be set).
    virtual bool ExpectHost(const std::string& host) = 0;
    virtual void AsyncTlsHandshake(Done done) = 0;
  };

  static ByteStream Plain(boost::asio::io_context& context);
  // `tls` outlives the stream.
  static ByteStream Tls(boost::asio::io_context& context, boost::asio::ssl::context& tls);

  explicit ByteStream(std::unique_ptr<Kind> kind) : kind_(std::move(kind)) {}

  executor_type get_executor() { return kind_->Executor(); }
  // The TCP stream at the bottom: the connect, its time-outs, the shutdown.
  boost::beast::tcp_stream& Lowest() { return kind_->Lowest(); }
  bool Secure() const { return kind_->Secure(); }
  bool ExpectHost(const std::string& host) { return kind_->ExpectHost(host); }
  template <class Handler>
  void AsyncTlsHandshake(Handler&& handler) {
    kind_->AsyncTlsHandshake(Done(std::forward<Handler>(handler)));
  }

  // The stream operations Beast asks for.
  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    kind_->ReadSome(Copy<boost::asio::mutable_buffer>(buffers), IoDone(std::forward<Handler>(handler)));
  }
  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    kind_->WriteSome(Copy<boost::asio::const_buffer>(buffers), IoDone(std::forward<Handler>(handler)));
  }
  friend void teardown(boost::beast::role_type role, ByteStream& stream, error_code& ec) {
    stream.kind_->Teardown(role, ec);
  }
  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, ByteStream& stream, TeardownHandler&& handler) {
    stream.kind_->AsyncTeardown(role, Done(std::forward<TeardownHandler>(handler)));
  }
  // What Beast's WebSocket layer does when its own time-out strikes.
  friend void beast_close_socket(ByteStream& stream) { boost::beast::close_socket(stream.Lowest()); }

 private:
  // The buffers themselves are the caller's and stay where they are until the completion.
  template <class Buffer, class Sequence>
  static std::vector<Buffer> Copy(const Sequence& buffers) {
    std::vector<Buffer> out;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it)
      out.emplace_back(*it);
    return out;
  }

  std::unique_ptr<Kind> kind_;
};

}  // namespace eng::net
