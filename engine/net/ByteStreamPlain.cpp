// The plain kind of ByteStream: TCP alone.
#include <boost/asio/post.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "engine/net/ByteStream.h"

namespace eng::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Forwards each operation to Beast's TCP stream and answers the TLS questions trivially.
class PlainKind final : public ByteStream::Kind {
 public:
  explicit PlainKind(asio::io_context& context) : stream_(context) {}

  ByteStream::executor_type Executor() override { return stream_.get_executor(); }
  beast::tcp_stream& Lowest() override { return stream_; }
  void ReadSome(std::vector<asio::mutable_buffer> buffers, ByteStream::IoDone done) override {
    // The operation keeps its own copy of the buffer list, so the vector may go when this returns,
    // though the memory it describes must last until completion. The handler is move-only.
    stream_.async_read_some(buffers, std::move(done));
  }
  void WriteSome(std::vector<asio::const_buffer> buffers, ByteStream::IoDone done) override {
    stream_.async_write_some(buffers, std::move(done));
  }
  void Teardown(beast::role_type role, ByteStream::error_code& ec) override {
    using beast::websocket::teardown;
    teardown(role, stream_, ec);
  }
  void AsyncTeardown(beast::role_type role, ByteStream::Done done) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream_, std::move(done));
  }
  bool Secure() const override { return false; }
  // True means that no name failed to be set; without TLS there is no certificate to compare it
  // with.
  bool ExpectHost(const std::string&) override { return true; }
  // Nothing to shake hands about; completes from the loop like any other operation.
  void AsyncTlsHandshake(ByteStream::Done done) override {
    // Posting keeps the handler from running inside this call. The lambda is mutable because
    // calling done empties it, and the default error code reports success.
    asio::post(stream_.get_executor(), [done = std::move(done)]() mutable { done({}); });
  }

 private:
  beast::tcp_stream stream_;
};

}  // namespace

ByteStream ByteStream::Plain(asio::io_context& context) {
  return ByteStream(std::make_unique<PlainKind>(context));
}

}  // namespace eng::net
