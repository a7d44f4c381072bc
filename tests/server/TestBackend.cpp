#include "tests/server/TestBackend.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace servertest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct TestBackend::Impl {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor{context};
  std::function<BackendAnswer(const BackendRequest&)> responder;
  mutable std::mutex mutex;
  std::vector<BackendRequest> requests;
  // Shared with the connections, which the io_context may destroy after the rest of Impl.
  struct Counts {
    std::mutex mutex;
    size_t connections = 0;
    size_t open = 0;
    size_t mostOpen = 0;
  };
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  std::thread thread;

  struct Exchange {
    std::shared_ptr<Counts> counts;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
    Exchange(std::shared_ptr<Counts> c, asio::ip::tcp::socket s)
        : counts(std::move(c)), stream(std::move(s)) {
      std::lock_guard lock(counts->mutex);
      ++counts->connections;
      counts->mostOpen = std::max(counts->mostOpen, ++counts->open);
    }
    ~Exchange() {
      std::lock_guard lock(counts->mutex);
      --counts->open;
    }
  };

  void Accept() {
    acceptor.async_accept([self = this](beast::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      self->Serve(std::make_shared<Exchange>(self->counts, std::move(socket)));
      self->Accept();
    });
  }

  // One request after another on the connection, for as long as the caller keeps it.
  void Serve(std::shared_ptr<Exchange> exchange) {
    auto* self = this;
    exchange->request = {};
    exchange->response = {};
    http::async_read(exchange->stream, exchange->buffer, exchange->request,
                     [self, exchange](beast::error_code rec, size_t) {
                       if (rec) return;
                       auto& r = exchange->request;
                       BackendRequest seen{std::string(r.method_string()),
                                           std::string(r.target()),
                                           r.body(),
                                           std::string(r["X-Ludo-User-Id"]),
                                           std::string(r["X-Ludo-App-Version"]),
                                           std::string(r["X-Ludo-Rpc-Secret"])};
                       {
                         std::lock_guard lock(self->mutex);
                         self->requests.push_back(seen);
                       }
                       BackendAnswer answer = self->responder(seen);
                       exchange->response.result(static_cast<http::status>(answer.status));
                       exchange->response.version(11);
                       exchange->response.set(http::field::content_type, "application/json");
                       for (const auto& [name, value] : answer.headers)
                         exchange->response.insert(name, value);
                       exchange->response.body() = answer.body;
                       exchange->response.keep_alive(exchange->request.keep_alive());
                       exchange->response.prepare_payload();
                       http::async_write(exchange->stream, exchange->response,
                                         [self, exchange](beast::error_code wec, size_t) {
                                           if (!wec && exchange->response.keep_alive())
                                             return self->Serve(exchange);
                                           beast::error_code ignored;
                                           exchange->stream.socket().shutdown(
                                               asio::ip::tcp::socket::shutdown_send, ignored);
                                         });
                     });
  }
};

TestBackend::TestBackend(std::function<BackendAnswer(const BackendRequest&)> responder)
    : impl_(std::make_unique<Impl>()) {
  impl_->responder = std::move(responder);
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

TestBackend::~TestBackend() {
  // Handlers hold a plain pointer: once the thread is joined none runs, and the exchanges
  // still pending go with the io_context.
  asio::post(impl_->context, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->context.stop();
  impl_->thread.join();
}

uint16_t TestBackend::Port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<BackendRequest> TestBackend::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

size_t TestBackend::Connections() const {
  std::lock_guard lock(impl_->counts->mutex);
  return impl_->counts->connections;
}

size_t TestBackend::MostOpenAtOnce() const {
  std::lock_guard lock(impl_->counts->mutex);
  return impl_->counts->mostOpen;
}

}  // namespace servertest
