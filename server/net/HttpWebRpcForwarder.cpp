#include "server/net/HttpWebRpcForwarder.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include "server/config/ServerConfig.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kBindUserHeader = "X-Ludo-Bind-User";

struct CallSettings {
  std::string host, port, target, appId, secret;
  std::chrono::milliseconds timeout;
  size_t maxAnswerBytes;
};

// One HTTP exchange with the backend; `done` runs exactly once.
template <class Stream>
class HttpCall : public std::enable_shared_from_this<HttpCall<Stream>> {
 public:
  HttpCall(Stream&& stream, asio::any_io_executor executor, CallSettings settings, WebRpcCall call,
           std::function<void(WebRpcAnswer)> done)
      : stream_(std::move(stream)), resolver_(executor), settings_(std::move(settings)), call_(std::move(call)),
        done_(std::move(done)) {}

  void Run() {
    beast::get_lowest_layer(stream_).expires_after(settings_.timeout);
    resolver_.async_resolve(settings_.host, settings_.port,
                            [self = this->shared_from_this()](beast::error_code ec,
                                                              asio::ip::tcp::resolver::results_type results) {
                              if (ec) return self->Fail("cannot resolve the backend: " + ec.message());
                              self->Connect(results);
                            });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  void Connect(const asio::ip::tcp::resolver::results_type& results) {
    beast::get_lowest_layer(stream_).async_connect(
        results, [self = this->shared_from_this()](beast::error_code ec, const asio::ip::tcp::endpoint&) {
          if (ec) return self->Fail("cannot reach the backend: " + ec.message());
          if constexpr (kTls) {
            // What SSL_set_tlsext_host_name expands to, without the macro's C cast.
            char* host = const_cast<char*>(self->settings_.host.c_str());
            if (!SSL_ctrl(self->stream_.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host))
              return self->Fail("cannot set the backend's TLS host name");
            self->stream_.set_verify_callback(asio::ssl::host_name_verification(self->settings_.host));
            self->stream_.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code hec) {
              if (hec) return self->Fail("TLS with the backend failed: " + hec.message());
              self->Send();
            });
          } else {
            self->Send();
          }
        });
  }

  void Send() {
    request_.method(http::verb::post);
    request_.target(settings_.target + "/" + call_.name);
    request_.version(11);
    request_.set(http::field::host, settings_.host);
    request_.set(http::field::user_agent, "ludo-server");
    request_.set(http::field::content_type, "application/json");
    request_.set("X-Ludo-User-Id", call_.userId);
    request_.set("X-Ludo-App-Id", settings_.appId);
    request_.set("X-Ludo-App-Version", call_.appVersion);
    if (!call_.address.empty()) request_.set("X-Ludo-Client-Address", call_.address);
    if (!settings_.secret.empty()) request_.set("X-Ludo-Rpc-Secret", settings_.secret);
    request_.set(http::field::connection, "close");
    request_.body() = std::move(call_.body);
    request_.prepare_payload();
    http::async_write(stream_, request_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Fail("sending to the backend failed: " + ec.message());
      self->Receive();
    });
  }

  void Receive() {
    parser_.body_limit(settings_.maxAnswerBytes);
    http::async_read(stream_, buffer_, parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->Fail("the backend's answer is too large");
      if (ec == beast::error::timeout) return self->Fail("the backend did not answer in time");
      if (ec) return self->Fail("reading the backend's answer failed: " + ec.message());
      auto& response = self->parser_.get();
      WebRpcAnswer answer;
      answer.httpStatus = static_cast<int>(response.result_int());
      answer.body = std::move(response.body());
      answer.ok = answer.httpStatus >= 200 && answer.httpStatus < 300;
      if (!answer.ok) answer.error = "the backend answered HTTP " + std::to_string(answer.httpStatus);
      // Only a successful answer may rebind the connection, and only when it says one thing.
      const size_t binds = response.count(kBindUserHeader);
      if (answer.ok && binds == 1) answer.bindUser = std::string(response[kBindUserHeader]);
      if (answer.ok && binds > 1)
        spdlog::warn("web RPC {}: the backend sent {} {} headers; none is used", self->call_.name, binds,
                     kBindUserHeader);
      self->Finish(std::move(answer));
    });
  }

  void Fail(std::string why) {
    WebRpcAnswer answer;
    answer.error = std::move(why);
    Finish(std::move(answer));
  }

  void Finish(WebRpcAnswer answer) {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    if (auto done = std::move(done_)) done(std::move(answer));
    done_ = nullptr;
  }

  Stream stream_;
  asio::ip::tcp::resolver resolver_;
  CallSettings settings_;
  WebRpcCall call_;
  std::function<void(WebRpcAnswer)> done_;
  http::request<http::string_body> request_;
  http::response_parser<http::string_body> parser_;
  beast::flat_buffer buffer_;
};

}  // namespace

HttpWebRpcForwarder::HttpWebRpcForwarder(asio::io_context& context, const ServerConfig& config)
    : context_(context),
      appId_(config.appId),
      secret_(config.webRpcSecret),
      timeout_(config.webRpcTimeoutMs),
      maxAnswerBytes_(config.webRpcMaxAnswerBytes) {
  const std::string& url = config.webRpcUrl;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    tls_ = true;
    rest = url.substr(8);
  } else {
    throw ConfigError("webrpc_url must start with http:// or https://");
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  basePath_ = slash == std::string::npos ? "" : rest.substr(slash);
  while (!basePath_.empty() && basePath_.back() == '/') basePath_.pop_back();
  size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    host_ = authority.substr(0, colon);
    port_ = authority.substr(colon + 1);
  } else {
    host_ = authority;
    port_ = tls_ ? "443" : "80";
  }
  if (!host_.empty() && host_.front() == '[' && host_.back() == ']') host_ = host_.substr(1, host_.size() - 2);
  if (host_.empty() || port_.empty() || port_.find_first_not_of("0123456789") != std::string::npos)
    throw ConfigError("webrpc_url \"" + url + "\" has no usable host and port");
  if (tls_) {
    tlsContext_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    tlsContext_->set_default_verify_paths();
    tlsContext_->set_verify_mode(asio::ssl::verify_peer);
  }
}

HttpWebRpcForwarder::~HttpWebRpcForwarder() = default;

void HttpWebRpcForwarder::Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) {
  CallSettings settings{host_, port_, basePath_, appId_, secret_, timeout_, maxAnswerBytes_};
  auto executor = asio::make_strand(context_);
  if (tls_) {
    using Stream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<HttpCall<Stream>>(Stream(beast::tcp_stream(executor), *tlsContext_), executor, std::move(settings),
                                       std::move(call), std::move(done))
        ->Run();
  } else {
    std::make_shared<HttpCall<beast::tcp_stream>>(beast::tcp_stream(executor), executor, std::move(settings),
                                                  std::move(call), std::move(done))
        ->Run();
  }
}

}  // namespace server
