#include "server/net/HttpWebRpcForwarder.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <optional>
#include <vector>

#include "server/Json.h"
#include "server/config/ServerConfig.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kBindUserHeader = "X-Ludo-Bind-User";
constexpr const char* kBindGenerationHeader = "X-Ludo-Bind-Generation";
// How long an unused connection is kept. Shorter than the usual keep-alive of HTTP servers
// (5 s in Node, 10 s in ludo-server's own backend), so the pool seldom sends on a connection
// the backend is closing at that moment.
constexpr auto kIdleKeep = std::chrono::seconds(4);

using Clock = std::chrono::steady_clock;

struct Settings {
  bool tls = false;
  std::string host, port, target, appId, secret;
  std::chrono::milliseconds timeout{0};
  size_t maxAnswerBytes = 0;
  size_t maxConnections = 1;
};

// One web RPC from Forward to its answer; `done` runs exactly once.
struct Job {
  WebRpcCall call;
  std::function<void(WebRpcAnswer)> done;
  Clock::time_point deadline;
  std::optional<asio::steady_timer> waitTimer;  // while it waits for a connection

  void Finish(WebRpcAnswer answer) {
    if (waitTimer) waitTimer->cancel();
    if (auto callback = std::move(done)) callback(std::move(answer));
    done = nullptr;
  }
  void Fail(std::string why) {
    WebRpcAnswer answer;
    answer.error = std::move(why);
    Finish(std::move(answer));
  }
};

// One connection to the backend, plain or TLS, used by one job at a time.
class Link {
 public:
  virtual ~Link() = default;
  // Connects first when it is not connected yet. Ends with pool.Release(this link, reusable).
  virtual void Exchange(std::shared_ptr<HttpWebRpcForwarder::Pool> pool, std::shared_ptr<Job> job) = 0;
  // False when the backend has closed the connection (or sent what nobody asked for) while
  // it was idle: such a connection is dropped instead of sending on it.
  virtual bool LooksAlive() = 0;

  Clock::time_point idleSince;
};

}  // namespace

// Everything of the pool runs on one strand: the idle connections, the count, the waiting jobs.
struct HttpWebRpcForwarder::Pool : std::enable_shared_from_this<HttpWebRpcForwarder::Pool> {
  Pool(asio::io_context& context, Settings s) : strand(asio::make_strand(context)), settings(std::move(s)) {}

  void Start(std::shared_ptr<Job> job);
  void Release(std::shared_ptr<Link> link, bool reusable);
  void Wait(std::shared_ptr<Job> job);
  std::shared_ptr<Link> NewLink();

  asio::strand<asio::io_context::executor_type> strand;
  Settings settings;
  std::shared_ptr<asio::ssl::context> tlsContext;
  std::vector<std::shared_ptr<Link>> idle;  // most recently used last
  size_t open = 0;                          // idle, busy and connecting
  std::deque<std::shared_ptr<Job>> waiting;
};

namespace {

template <class Stream>
class StreamLink : public Link, public std::enable_shared_from_this<StreamLink<Stream>> {
 public:
  using Pool = HttpWebRpcForwarder::Pool;
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  explicit StreamLink(Pool& pool)
      : settings_(pool.settings), tlsContext_(pool.tlsContext), resolver_(pool.strand), stream_(MakeStream(pool)) {}

  void Exchange(std::shared_ptr<Pool> pool, std::shared_ptr<Job> job) override {
    pool_ = std::move(pool);
    job_ = std::move(job);
    if (connected_) return Send();
    beast::get_lowest_layer(stream_).expires_at(job_->deadline);
    resolver_.async_resolve(settings_.host, settings_.port,
                            [self = this->shared_from_this()](beast::error_code ec,
                                                              asio::ip::tcp::resolver::results_type results) {
                              if (ec) return self->Fail("cannot resolve the backend: " + ec.message());
                              self->Connect(results);
                            });
  }

  bool LooksAlive() override {
    auto& socket = beast::get_lowest_layer(stream_).socket();
    if (!socket.is_open()) return false;
    pollfd p{socket.native_handle(), static_cast<short>(POLLIN | POLLRDHUP), 0};
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  static Stream MakeStream(Pool& pool) {
    if constexpr (kTls)
      return Stream(beast::tcp_stream(pool.strand), *pool.tlsContext);
    else
      return Stream(pool.strand);
  }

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
              self->connected_ = true;
              self->Send();
            });
          } else {
            self->connected_ = true;
            self->Send();
          }
        });
  }

  void Send() {
    const WebRpcCall& call = job_->call;
    request_ = http::request<http::string_body>();
    request_.method(http::verb::post);
    request_.target(settings_.target + "/" + call.name);
    request_.version(11);
    request_.set(http::field::host, settings_.host);
    request_.set(http::field::user_agent, "ludo-server");
    request_.set(http::field::content_type, "application/json");
    request_.set("X-Ludo-User-Id", call.userId);
    request_.set("X-Ludo-App-Id", settings_.appId);
    request_.set("X-Ludo-App-Version", call.appVersion);
    if (!call.address.empty()) request_.set("X-Ludo-Client-Address", call.address);
    if (!call.sessionId.empty()) {
      request_.set("X-Ludo-Session-Id", call.sessionId);
      request_.set("X-Ludo-Session-Generation", std::to_string(call.generation));
    }
    if (!settings_.secret.empty()) request_.set("X-Ludo-Rpc-Secret", settings_.secret);
    request_.keep_alive(true);
    request_.body() = call.body;
    request_.prepare_payload();
    beast::get_lowest_layer(stream_).expires_at(job_->deadline);
    http::async_write(stream_, request_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec == beast::error::timeout) return self->Fail("the backend did not answer in time");
      if (ec) return self->Fail("sending to the backend failed: " + ec.message());
      self->ReceiveHeader();
    });
  }

  // The header first: a declared length over the limit is refused before a byte of the body is
  // taken (the parser's own body limit does not stop a declared length here).
  void ReceiveHeader() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(settings_.maxAnswerBytes);
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->ReadFailed(ec);
      if (auto length = self->parser_->content_length(); length && *length > self->settings_.maxAnswerBytes)
        return self->TooLarge();
      if (self->parser_->is_done()) return self->Answered();
      http::async_read(self->stream_, self->buffer_, *self->parser_, [self](beast::error_code bec, size_t) {
        if (bec) return self->ReadFailed(bec);
        self->Answered();
      });
    });
  }

  void ReadFailed(beast::error_code ec) {
    if (ec == http::error::body_limit) return TooLarge();
    if (ec == beast::error::timeout) return Fail("the backend did not answer in time");
    Fail("reading the backend's answer failed: " + ec.message());
  }

  void TooLarge() {
    Fail("the backend's answer is larger than webrpc_max_answer_bytes (" + std::to_string(settings_.maxAnswerBytes) +
         ")");
  }

  void Answered() {
    auto& response = parser_->get();
    if (response.body().size() > settings_.maxAnswerBytes) return TooLarge();
    WebRpcAnswer answer;
    answer.httpStatus = static_cast<int>(response.result_int());
    answer.body = std::move(response.body());
    answer.ok = answer.httpStatus >= 200 && answer.httpStatus < 300;
    if (!answer.ok) answer.error = "the backend answered HTTP " + std::to_string(answer.httpStatus);
    // Only a successful answer may rebind the connection, and only when it says one thing.
    const size_t binds = response.count(kBindUserHeader);
    if (answer.ok && binds == 1) {
      answer.bindUser = std::string(response[kBindUserHeader]);
      const std::string generation(response[kBindGenerationHeader]);
      int64_t value = 0;
      auto [end, ec] = std::from_chars(generation.data(), generation.data() + generation.size(), value);
      if (!generation.empty() && ec == std::errc() && end == generation.data() + generation.size() && value >= 0)
        answer.bindGeneration = value;
    }
    if (answer.ok && binds > 1)
      spdlog::warn("web RPC {}: the backend sent {} {} headers; none is used", job_->call.name, binds,
                   kBindUserHeader);
    // Kept only when the answer ended by its length (not by a close) and nothing else came.
    const bool reusable = parser_->keep_alive() && buffer_.size() == 0;
    Done(std::move(answer), reusable);
  }

  void Fail(std::string why) {
    WebRpcAnswer answer;
    answer.error = std::move(why);
    Done(std::move(answer), false);
  }

  void Done(WebRpcAnswer answer, bool reusable) {
    beast::get_lowest_layer(stream_).expires_never();
    if (!reusable) {
      beast::error_code ignored;
      beast::get_lowest_layer(stream_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(stream_).socket().close(ignored);
      connected_ = false;
    }
    parser_.reset();
    auto job = std::move(job_);
    auto pool = std::move(pool_);
    job->Finish(std::move(answer));
    pool->Release(this->shared_from_this(), reusable);
  }

  const Settings settings_;
  std::shared_ptr<asio::ssl::context> tlsContext_;  // the stream's, kept as long as it
  asio::ip::tcp::resolver resolver_;
  Stream stream_;
  bool connected_ = false;
  std::shared_ptr<Pool> pool_;  // while a job runs: no cycle through the idle list
  std::shared_ptr<Job> job_;
  http::request<http::string_body> request_;
  std::optional<http::response_parser<http::string_body>> parser_;
  beast::flat_buffer buffer_;
};

}  // namespace

std::shared_ptr<Link> HttpWebRpcForwarder::Pool::NewLink() {
  if (settings.tls) return std::make_shared<StreamLink<beast::ssl_stream<beast::tcp_stream>>>(*this);
  return std::make_shared<StreamLink<beast::tcp_stream>>(*this);
}

void HttpWebRpcForwarder::Pool::Start(std::shared_ptr<Job> job) {
  const auto now = Clock::now();
  while (!idle.empty()) {
    std::shared_ptr<Link> link = std::move(idle.back());
    idle.pop_back();
    if (now - link->idleSince < kIdleKeep && link->LooksAlive()) return link->Exchange(shared_from_this(), job);
    --open;  // gone stale while idle
  }
  // The least recently used are the likeliest to be stale: they go when the newest is taken.
  if (open < settings.maxConnections) {
    ++open;
    return NewLink()->Exchange(shared_from_this(), std::move(job));
  }
  Wait(std::move(job));
}

// Every connection is busy: the job waits for one, until its own deadline.
void HttpWebRpcForwarder::Pool::Wait(std::shared_ptr<Job> job) {
  job->waitTimer.emplace(strand, job->deadline);
  std::weak_ptr<Job> weak = job;
  job->waitTimer->async_wait([self = shared_from_this(), weak](beast::error_code ec) {
    auto waited = weak.lock();
    if (ec || !waited) return;
    auto it = std::find(self->waiting.begin(), self->waiting.end(), waited);
    if (it == self->waiting.end()) return;
    self->waiting.erase(it);
    waited->Fail("the backend did not answer in time (all " + std::to_string(self->settings.maxConnections) +
                 " connections to it were busy)");
  });
  waiting.push_back(std::move(job));
}

void HttpWebRpcForwarder::Pool::Release(std::shared_ptr<Link> link, bool reusable) {
  std::shared_ptr<Job> next;
  if (!waiting.empty()) {
    next = std::move(waiting.front());
    waiting.pop_front();
    next->waitTimer->cancel();
    next->waitTimer.reset();
  }
  if (reusable && next) return link->Exchange(shared_from_this(), std::move(next));
  if (reusable) {
    link->idleSince = Clock::now();
    idle.push_back(std::move(link));
    return;
  }
  link.reset();
  --open;
  if (next) Start(std::move(next));
}

HttpWebRpcForwarder::HttpWebRpcForwarder(asio::io_context& context, const ServerConfig& config) {
  Settings s;
  s.appId = config.appId;
  s.secret = config.webRpcSecret;
  s.timeout = std::chrono::milliseconds(config.webRpcTimeoutMs);
  s.maxAnswerBytes = config.webRpcMaxAnswerBytes;
  s.maxConnections = std::max<size_t>(config.webRpcMaxConnections, 1);
  const std::string& url = config.webRpcUrl;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    s.tls = true;
    rest = url.substr(8);
  } else {
    throw ConfigError("webrpc_url must start with http:// or https://");
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  s.target = slash == std::string::npos ? "" : rest.substr(slash);
  while (!s.target.empty() && s.target.back() == '/') s.target.pop_back();
  size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    s.host = authority.substr(0, colon);
    s.port = authority.substr(colon + 1);
  } else {
    s.host = authority;
    s.port = s.tls ? "443" : "80";
  }
  if (!s.host.empty() && s.host.front() == '[' && s.host.back() == ']') s.host = s.host.substr(1, s.host.size() - 2);
  if (s.host.empty() || s.port.empty() || s.port.find_first_not_of("0123456789") != std::string::npos)
    throw ConfigError("webrpc_url \"" + url + "\" has no usable host and port");
  pool_ = std::make_shared<Pool>(context, std::move(s));
  if (pool_->settings.tls) {
    pool_->tlsContext = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    pool_->tlsContext->set_default_verify_paths();
    pool_->tlsContext->set_verify_mode(asio::ssl::verify_peer);
  }
}

HttpWebRpcForwarder::~HttpWebRpcForwarder() = default;

void HttpWebRpcForwarder::Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) {
  auto job = std::make_shared<Job>();
  job->call = std::move(call);
  job->done = std::move(done);
  job->deadline = Clock::now() + pool_->settings.timeout;
  asio::post(pool_->strand, [pool = pool_, job = std::move(job)]() mutable { pool->Start(std::move(job)); });
}

void HttpWebRpcForwarder::CheckSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                                       std::function<void(SessionState)> done) {
  // The backend's ".session" (no web RPC a client names has a dot) answers {"live": bool}.
  WebRpcCall call;
  call.name = ".session";
  call.userId = userId;
  call.sessionId = sessionId;
  call.generation = generation;
  Forward(std::move(call), [done = std::move(done)](WebRpcAnswer answer) {
    if (!answer.ok) return done(SessionState::Unknown);
    // A backend that answers without saying (one that keeps no sessions) leaves the token's
    // signature as all there is to check.
    Json body = Json::parse(answer.body, nullptr, false);
    if (!body.is_object() || !body.contains("live") || !body["live"].is_boolean()) return done(SessionState::Live);
    done(body["live"].get<bool>() ? SessionState::Live : SessionState::Ended);
  });
}

}  // namespace server
