// The TLS kind of ByteStream: Beast's TLS stream over TCP, checked as TlsClient.h says.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "engine/net/ByteStream.h"
#include "engine/net/TlsClient.h"

namespace eng::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Each call goes to a single TLS stream layered over TCP, so the HTTP code can use this kind and a
// plain one through the same ByteStream.
class TlsKind final : public ByteStream::Kind {
 public:
  TlsKind(asio::io_context& context, asio::ssl::context& tls) : stream_(context, tls) {}

  ByteStream::executor_type Executor() override { return stream_.get_executor(); }
  // The TCP stream beneath the encryption: connecting and closing happen here, while request and
  // answer bytes must go through stream_.
  beast::tcp_stream& Lowest() override { return beast::get_lowest_layer(stream_); }
  void ReadSome(std::vector<asio::mutable_buffer> buffers, ByteStream::IoDone done) override {
    stream_.async_read_some(buffers, std::move(done));
  }
  void WriteSome(std::vector<asio::const_buffer> buffers, ByteStream::IoDone done) override {
    stream_.async_write_some(buffers, std::move(done));
  }
  void Teardown(beast::role_type role, ByteStream::error_code& ec) override {
    using beast::websocket::teardown;
    // The unqualified call, with the using declaration above it, lets argument-dependent lookup
    // pick the teardown overload made for a TLS stream.
    teardown(role, stream_, ec);
  }
  void AsyncTeardown(beast::role_type role, ByteStream::Done done) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream_, std::move(done));
  }
  // Tells the kind of stream, not its progress: it is true even before the handshake has run.
  bool Secure() const override { return true; }
  // Has to be called before AsyncTlsHandshake, because the handshake's first message carries the
  // server name.
  bool ExpectHost(const std::string& host) override { return tls::ExpectHost(stream_, host); }
  void AsyncTlsHandshake(ByteStream::Done done) override {
    stream_.async_handshake(asio::ssl::stream_base::client, std::move(done));
  }

 private:
  beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

ByteStream ByteStream::Tls(asio::io_context& context, asio::ssl::context& tls) {
  return ByteStream(std::make_unique<TlsKind>(context, tls));
}

}  // namespace eng::net
