// The room service tests' network helpers: the loopback relay and the sign-in backend. Their
// Asio and Beast code is compiled here once, not in every test that includes the header.
#include "tests/online/RoomServiceTestSupport.h"

#include <array>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace roomtest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Nothing here is locked, so calls must not run at the same time as the handlers on `io`. The
// constructor only queues the first accept; connections are piped once that loop runs.
struct LoopbackRelay::Impl {
  Impl(asio::io_context& io, uint16_t upstreamPort)
      : io_(io), upstream_(asio::ip::make_address("127.0.0.1"), upstreamPort),
        acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
  }
  ~Impl() { CutAll(); }

  std::string Url() const {
    // The acceptor was bound to port 0, so the port the system picked has to be read back from it.
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/ws";
  }
  int Accepted() const { return accepted_; }
  void CutAll() {
    // Pipes that ended by themselves stay in the list until this clears it. Handlers still pending
    // hold their own reference, so clearing frees no pipe under them.
    for (auto& p : pipes_) p->Cut();
    pipes_.clear();
  }
  void SetRefusing(bool refusing) { refusing_ = refusing; }
  void InjectToClients(const std::string& text) {
    // 0x81 marks a final, unfragmented text frame.
    std::string frame(1, '\x81');
    if (text.size() < 126) {
      frame += static_cast<char>(text.size());
    } else {
      // 126 announces a 16-bit length, high byte first: 300 bytes give 126, 1, 44. The text must
      // therefore stay within 65535 bytes.
      frame += static_cast<char>(126);
      frame += static_cast<char>((text.size() >> 8) & 0xff);
      frame += static_cast<char>(text.size() & 0xff);
    }
    frame += text;
    for (auto& p : pipes_) {
      if (p->cut) continue;
      boost::system::error_code ec;
      // This write blocks until the whole frame is handed over. With `ec` a failed client does not
      // throw, and the loop goes on to the next one.
      asio::write(p->client, asio::buffer(frame), ec);
    }
  }

 private:
  // Each pending handler holds `self`, which also keeps valid the socket and buffer references it
  // captured, as they are members of the same pipe.
  struct Pipe : std::enable_shared_from_this<Pipe> {
    Pipe(tcp::socket c, asio::io_context& io) : client(std::move(c)), server(io) {}
    tcp::socket client, server;
    std::array<char, 16384> up{}, down{};
    bool cut = false;
    void Cut() {
      // Both directions end up here after a failure; the second call finds nothing left to do.
      if (cut) return;
      cut = true;
      boost::system::error_code ec;
      client.close(ec);
      server.close(ec);
    }
    // Copies one direction as a chain: read, write all of it, read again. The next read starts
    // only after the write is done, so `buf` is never overwritten while being sent and the bytes
    // keep their order.
    void Pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf) {
      from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](
                                                  boost::system::error_code ec, size_t n) {
        // A read may have succeeded just before the cut, with its handler still queued, so `cut`
        // is checked besides the error. End of stream from one side closes both.
        if (ec || self->cut) return self->Cut();
        asio::async_write(to, asio::buffer(buf.data(), n),
                          [self, &from, &to, &buf](boost::system::error_code e, size_t) {
                            if (e || self->cut) return self->Cut();
                            self->Pump(from, to, buf);
                          });
      });
    }
  };

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      // Destroying the acceptor aborts the pending accept, and that handler may run after the Impl
      // is gone, so it must return before touching a member.
      if (ec) return;
      ++accepted_;
      auto pipe = std::make_shared<Pipe>(std::move(socket), io_);
      if (refusing_) {
        pipe->Cut();
      } else {
        // Listed before the connect finishes, so that CutAll also reaches a pipe still connecting.
        pipes_.push_back(pipe);
        pipe->server.async_connect(upstream_, [pipe](boost::system::error_code e) {
          if (e || pipe->cut) return pipe->Cut();
          pipe->Pump(pipe->client, pipe->server, pipe->up);
          pipe->Pump(pipe->server, pipe->client, pipe->down);
        });
      }
      Accept();
    });
  }

  asio::io_context& io_;
  tcp::endpoint upstream_;
  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  int accepted_ = 0;
  bool refusing_ = false;
};

LoopbackRelay::LoopbackRelay(asio::io_context& io, uint16_t upstreamPort)
    : impl_(std::make_unique<Impl>(io, upstreamPort)) {}
// Defaulted here, where Impl is complete, as the unique_ptr needs to delete it.
LoopbackRelay::~LoopbackRelay() = default;
std::string LoopbackRelay::Url() const { return impl_->Url(); }
int LoopbackRelay::Accepted() const { return impl_->Accepted(); }
void LoopbackRelay::CutAll() { impl_->CutAll(); }
void LoopbackRelay::SetRefusing(bool refusing) { impl_->SetRefusing(refusing); }
void LoopbackRelay::InjectToClients(const std::string& text) { impl_->InjectToClients(text); }

struct SignInBackend::Impl {
  explicit Impl(std::string account)
      : account_(std::move(account)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The accept must be queued before the thread starts: run() returns at once when it has no
    // work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    // Makes run() return without waiting for open exchanges. The join must follow before the
    // members go, since handlers use them.
    io_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/rpc"; }
  std::vector<std::string> Callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  // Holds what the asynchronous calls refer to, kept alive by the handlers' shared pointer. It
  // serves one request, then closes its sending side.
  struct Exchange {
    explicit Exchange(tcp::socket s) : stream(std::move(s)) {}
    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
  };

  void Accept() {
    namespace http = boost::beast::http;
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto x = std::make_shared<Exchange>(std::move(socket));
      http::async_read(x->stream, x->buffer, x->request, [this, x](boost::system::error_code rec, size_t) {
        if (rec) return;
        // The node's start-up call about its unsettled matches and the check of a token's session
        // at connect are no player's web RPCs.
        if (x->request.target().find("/bank/") == std::string_view::npos &&
            !x->request.target().ends_with("/.session")) {
          std::lock_guard lock(mutex_);
          // A request without this header is recorded as an empty string.
          callers_.emplace_back(x->request["X-Ludo-User-Id"]);
        }
        x->response.result(http::status::ok);
        x->response.version(11);
        x->response.set(http::field::content_type, "application/json");
        if (x->request.target().ends_with("/createuserprofile")) x->response.set("X-Ludo-Bind-User", account_);
        x->response.body() = R"({"Status":true})";
        // Sets the Content-Length from the body, so it must come after the body is filled.
        x->response.prepare_payload();
        http::async_write(x->stream, x->response, [x](boost::system::error_code, size_t) {
          boost::system::error_code ignored;
          x->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
      });
      Accept();
    });
  }

  std::string account_;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  // Guards `callers_`, written on the backend's thread and copied out on the caller's.
  mutable std::mutex mutex_;
  std::vector<std::string> callers_;
};

SignInBackend::SignInBackend(std::string account) : impl_(std::make_unique<Impl>(std::move(account))) {}
SignInBackend::~SignInBackend() = default;
std::string SignInBackend::Url() const { return impl_->Url(); }
std::vector<std::string> SignInBackend::Callers() const { return impl_->Callers(); }

}  // namespace roomtest
