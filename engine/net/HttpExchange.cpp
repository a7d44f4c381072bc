/*
 * Runs one HTTP request as a chain of asynchronous steps: resolve, connect, TLS handshake where
 * needed, send, read the header, then read the body into a string or a file. A redirect closes the
 * connection and enters the chain again at Connect with a new address. Each pending handler holds
 * a shared pointer to the exchange, which keeps it alive, since the client and its handles hold
 * only weak ones. The chain ends in Succeed, Fail or Cancel; whichever sets finished_ first wins,
 * and handlers that run later do nothing. One deadline spans all the hops.
 */
#include "engine/net/HttpExchange.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "engine/net/ByteStream.h"
#include "engine/net/TlsClient.h"

namespace eng::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

bool SameHost(const std::string& a, const std::string& b) {
  // The sizes must match first, as this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Other 3xx answers, such as 304, are not followed and end as a Status failure.
bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Beside the destination, so the final rename stays on one file system and is atomic; unique,
// so two downloads to one destination never write into each other's file.
fs::path TemporaryBeside(const fs::path& destination) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // For "maps/a.zip" at tick 5000 the first name is "maps/a.zip.part-5000-1". The counter keeps
  // names apart when two are made within the same tick.
  return destination.parent_path() /
         (destination.filename().string() + ".part-" + std::to_string(ticks) + "-" + std::to_string(++counter));
}

class BeastHttpExchange final : public HttpExchange, public std::enable_shared_from_this<BeastHttpExchange> {
 public:
  // Members are initialised in the order they are declared, so setup_ has to stay declared before
  // url_, which copies from it. Nothing is started here, because shared_from_this needs a shared
  // pointer that already owns the object.
  BeastHttpExchange(asio::io_context& io, HttpExchangeSetup setup, HttpCallbacks callbacks)
      : context_(io), resolver_(io), deadline_(io), setup_(std::move(setup)), callbacks_(std::move(callbacks)),
        url_(setup_.url) {}

  // Covers an exchange that goes away without ShutDown, as when the loop is destroyed and drops
  // its handlers unrun.
  ~BeastHttpExchange() override { RemoveTemporary(); }

  void Begin() {
    // Set once and not renewed by a redirect: with 15000 ms, a first hop that takes 10 seconds
    // leaves 5 for the rest.
    deadline_.expires_after(std::chrono::milliseconds(setup_.timeoutMs));
    deadline_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->Fail(HttpError::Timeout, "timed out after " + std::to_string(self->setup_.timeoutMs) + " ms");
    });
    // Even a request that fails at once reports from the loop, never inside the caller's call.
    asio::post(context_, [self = shared_from_this()] {
      // The caller may have cancelled between Begin and this turn of the loop.
      if (!self->finished_) self->Connect();
    });
  }

  void Report(HttpFailure failure) {
    // A cancellation before the loop gets here still wins, since Fail does nothing once finished_
    // is set.
    asio::post(context_, [self = shared_from_this(), failure = std::move(failure)]() mutable {
      self->Fail(failure.error, std::move(failure.reason), failure.status);
    });
  }

  void Cancel() override {
    if (finished_) return;
    finished_ = true;
    // Dropping the callbacks now also releases whatever they captured, without waiting for the
    // pending handlers to drain.
    callbacks_ = {};
    ShutDown();
  }

  bool Finished() const override { return finished_; }

 private:
  // One connection: the request goes out on it and one answer comes back (Connection: close);
  // a redirect opens the next one. Pending handlers share it, so it outlives a cancellation
  // until they have run.
  struct Hop {
    // Plain or TLS: one HTTP layer over both.
    std::optional<ByteStream> stream;
    // Reading the header may also pull in the start of the body. Those bytes wait here, so the
    // body read must be given the same buffer.
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // The header is read first, with no body type; the body type follows from the status.
    std::optional<http::response_parser<http::empty_body>> head;
    // At most one of text and file is filled, and it takes over the state of head.
    std::optional<http::response_parser<http::string_body>> text;
    std::optional<http::response_parser<http::file_body>> file;

    beast::tcp_stream& Lowest() { return stream->Lowest(); }
  };
  using HopPtr = std::shared_ptr<Hop>;

  // Every network handler asks this first. Checking finished_ alone is not enough: after a
  // redirect the exchange is still running, but a late handler of the old hop must not act on the
  // new one.
  bool Current(const HopPtr& hop) const { return !finished_ && hop == hop_; }

  void Connect() {
    // Has to precede the dereference of setup_.tls below; plain http goes on without a TLS
    // context.
    if (url_.secure && !setup_.tls) return Fail(HttpError::Transport, setup_.tlsError);
    auto hop = std::make_shared<Hop>();
    if (url_.secure) hop->stream.emplace(ByteStream::Tls(context_, *setup_.tls));
    else hop->stream.emplace(ByteStream::Plain(context_));
    hop_ = hop;
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self = shared_from_this(), hop](error_code ec, tcp::resolver::results_type results) {
                              if (!self->Current(hop)) return;
                              if (ec)
                                return self->Fail(HttpError::Transport,
                                                  "the address of " + self->url_.host + " could not be resolved: " + ec.message());
                              // The resolver may return several addresses; they are tried in turn,
                              // and the handler gets an error only if none connects.
                              hop->Lowest().async_connect(results, [self, hop](error_code e, const tcp::endpoint&) {
                                self->OnConnected(hop, e);
                              });
                            });
  }

  void OnConnected(const HopPtr& hop, error_code ec) {
    if (!Current(hop)) return;
    if (ec) return Fail(HttpError::Transport, "could not connect to " + url_.HostHeader() + ": " + ec.message());
    // Only a tuning step that sends small writes without delay: ec is not looked at again, so a
    // failure here does not end the request.
    hop->Lowest().socket().set_option(tcp::no_delay(true), ec);
    if (!hop->stream->Secure()) return Send(hop);
    // The name must be in place before the handshake, which sends it and checks the certificate
    // against it.
    if (!hop->stream->ExpectHost(url_.host)) return Fail(HttpError::Transport, "the TLS host name could not be set");
    hop->stream->AsyncTlsHandshake([self = shared_from_this(), hop](error_code e) {
      if (!self->Current(hop)) return;
      if (e) return self->Fail(HttpError::Transport, "TLS handshake with " + self->url_.host + " failed: " + e.message());
      self->Send(hop);
    });
  }

  void Send(const HopPtr& hop) {
    auto& req = hop->request;
    const bool post = setup_.method == HttpExchangeSetup::Method::PostForm;
    req.method(post ? http::verb::post : http::verb::get);
    req.target(url_.target);
    req.version(11);
    req.set(http::field::host, url_.HostHeader());
    req.set(http::field::user_agent, setup_.userAgent);
    req.set(http::field::accept, "*/*");
    // Unlike set, insert keeps an earlier line of the same name, so a header the caller lists
    // twice goes out twice.
    for (const auto& [name, value] : setup_.headers) req.insert(name, value);
    if (post) {
      req.set(http::field::content_type, "application/x-www-form-urlencoded");
      req.body() = setup_.body;
    }
    req.keep_alive(false);
    // Derives Content-Length from the body, so it must come after the body is filled in.
    req.prepare_payload();
    // The write refers to req without copying it; the captured hop keeps it alive until the
    // handler runs.
    http::async_write(*hop->stream, req, [self = shared_from_this(), hop](error_code ec, size_t) {
      if (!self->Current(hop)) return;
      if (ec) return self->Fail(HttpError::Transport, "the request could not be sent: " + ec.message());
      self->ReadHead(hop);
    });
  }

  void ReadHead(const HopPtr& hop) {
    hop->head.emplace();
    // The body's limit is set once its type is known; here only the header is read. (Not
    // boost::none: this Beast compares a declared length against it and always finds it over.)
    hop->head->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(*hop->stream, hop->buffer, *hop->head, [self = shared_from_this(), hop](error_code ec, size_t) {
      if (!self->Current(hop)) return;
      if (ec == http::error::header_limit) return self->Fail(HttpError::TooLarge, "the answer's header is too large");
      if (ec) return self->Fail(HttpError::Transport, "the answer could not be read: " + ec.message());
      self->OnHead(hop);
    });
  }

  void OnHead(const HopPtr& hop) {
    const auto& head = hop->head->get();
    const int status = static_cast<int>(head.result_int());
    // The body of a redirect is never read, as its connection is closed. A missing Location
    // arrives as an empty string.
    if (IsFollowedRedirect(status)) return Redirect(status, std::string(head[http::field::location]));
    if (status >= 200 && status < 300) {
      if (setup_.method == HttpExchangeSetup::Method::Download) return ReadToFile(hop, status);
      return ReadText(hop, status, true);
    }
    ReadText(hop, status, false);
  }

  void Redirect(int status, const std::string& location) {
    const std::string code = " (HTTP " + std::to_string(status) + ")";
    if (setup_.method == HttpExchangeSetup::Method::PostForm)
      return Fail(HttpError::Redirect, "the server redirected a form POST" + code + ", which is not followed", status);
    // With a limit of 5, the fifth redirect makes this 5 > 5 and is followed; the sixth makes it 6
    // > 5 and fails.
    if (++redirects_ > setup_.maxRedirects)
      return Fail(HttpError::Redirect, "more than " + std::to_string(setup_.maxRedirects) + " redirects" + code, status);
    // Resolved against the address just asked, so this must happen before url_ is replaced.
    const auto next = ResolveHttpLocation(url_, location);
    if (!next) return Fail(HttpError::Redirect, "the redirect address is not valid" + code, status);
    if (url_.secure && !next->secure)
      return Fail(HttpError::Redirect, "a redirect from https to http is not followed" + code, status);
    // The caller's headers may carry credentials meant for the first host only.
    if (!SameHost(next->host, url_.host)) setup_.headers.clear();
    // Closing resets hop_, so the old connection's handlers no longer count as current when
    // Connect makes the next one.
    CloseHop();
    url_ = *next;
    Connect();
  }

  // Refuses early by the declared length: with a limit of 4194304 bytes, 4194305 is refused and
  // 4194304 passes. A chunked answer declares no length, so it passes here and is held to the
  // parser's body limit while it is read.
  std::optional<std::string> OverLimit(const HopPtr& hop) const {
    const auto length = hop->head->content_length();
    if (length && *length > setup_.maxBodyBytes) return TooLargeReason();
    return std::nullopt;
  }

  std::string TooLargeReason() const {
    return "the answer is larger than the limit of " + std::to_string(setup_.maxBodyBytes) + " bytes";
  }

  static HttpHeaders HeadersOf(const http::response_header<>& header) {
    HttpHeaders out;
    // A name that occurs several times gives several pairs. The strings are copies, since the
    // views end with the hop's parser.
    for (const auto& field : header) out.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return out;
  }

  static std::string StatusReason(const http::response_header<>& header) {
    std::string phrase(header.reason());
    // A server may leave the phrase out; "404" alone then still reads "HTTP 404 Not Found".
    if (phrase.empty()) phrase = std::string(http::obsolete_reason(header.result()));
    return "HTTP " + std::to_string(header.result_int()) + " " + phrase;
  }

  // The body as text: the answer of a success, or the text of an error answer. An error
  // answer still fails with its status when its text cannot be read.
  void ReadText(const HopPtr& hop, int status, bool success) {
    if (auto tooLarge = OverLimit(hop)) {
      if (success) return Fail(HttpError::TooLarge, *tooLarge, status);
      return Fail(HttpError::Status, StatusReason(hop->head->get()), status);
    }
    // Converting the parser keeps the header already read and changes only the body type. It
    // empties head, so the length check and the status text above have to come first.
    hop->text.emplace(std::move(*hop->head));
    hop->head.reset();
    hop->text->body_limit(setup_.maxBodyBytes);
    // An answer without a body, such as a 204, is complete with its header, so nothing is left to
    // read.
    if (hop->text->is_done()) return OnText(hop, status, success, {});
    http::async_read(*hop->stream, hop->buffer, *hop->text,
                     [self = shared_from_this(), hop, status, success](error_code ec, size_t) {
                       if (!self->Current(hop)) return;
                       self->OnText(hop, status, success, ec);
                     });
  }

  void OnText(const HopPtr& hop, int status, bool success, error_code ec) {
    auto& message = hop->text->get();
    // Tested before ec, so an error answer keeps its status even if its text broke off or ran over
    // the limit; partial text is dropped.
    if (!success) {
      std::string body = ec ? std::string() : std::move(message.body());
      return Fail(HttpError::Status, StatusReason(message), status, std::move(body));
    }
    if (ec == http::error::body_limit) return Fail(HttpError::TooLarge, TooLargeReason(), status);
    if (ec) return Fail(HttpError::Transport, "the answer could not be read: " + ec.message(), status);
    HttpResponse response;
    response.status = status;
    response.headers = HeadersOf(message);
    response.body = std::move(message.body());
    Succeed(std::move(response));
  }

  void ReadToFile(const HopPtr& hop, int status) {
    if (auto tooLarge = OverLimit(hop)) return Fail(HttpError::TooLarge, *tooLarge, status);
    hop->file.emplace(std::move(*hop->head));
    hop->head.reset();
    hop->file->body_limit(setup_.maxBodyBytes);
    temporary_ = TemporaryBeside(setup_.destination);
    error_code ec;
    // write_new: never reuse or follow a file that is already there.
    hop->file->get().body().open(temporary_.c_str(), beast::file_mode::write_new, ec);
    if (ec) {
      // The open failed, so any file of that name is not this exchange's; clearing the name keeps
      // Fail from deleting it.
      temporary_.clear();
      return Fail(HttpError::File, "the download could not be written beside " + setup_.destination.string() + ": " +
                                       ec.message(), status);
    }
    // An empty answer still goes through OnFile and leaves an empty file at the destination.
    if (hop->file->is_done()) return OnFile(hop, status, {});
    http::async_read(*hop->stream, hop->buffer, *hop->file, [self = shared_from_this(), hop, status](error_code e, size_t) {
      if (!self->Current(hop)) return;
      self->OnFile(hop, status, e);
    });
  }

  void OnFile(const HopPtr& hop, int status, error_code ec) {
    // Each failure from here to the rename goes through Fail, whose ShutDown removes the temporary
    // file.
    if (ec == http::error::body_limit) return Fail(HttpError::TooLarge, TooLargeReason(), status);
    if (ec) return Fail(HttpError::Transport, "the download broke off: " + ec.message(), status);
    auto& body = hop->file->get().body();
    // On disk before it takes the destination's name: a crash leaves the old file or the new one.
    if (::fsync(body.file().native_handle()) != 0)
      return Fail(HttpError::File, "the download could not be flushed to disk", status);
    body.close();
    std::error_code renameError;
    fs::rename(temporary_, setup_.destination, renameError);
    if (renameError)
      return Fail(HttpError::File, "the download could not be put in place at " + setup_.destination.string() + ": " +
                                       renameError.message(), status);
    // The file now has its final name, so there is nothing left for ShutDown to remove.
    temporary_.clear();
    HttpResponse response;
    response.status = status;
    response.headers = HeadersOf(hop->file->get());
    Succeed(std::move(response));
  }

  // The callback is moved out and run last: by then the exchange is finished and its connection
  // closed, so the callback may start or cancel requests, or destroy the client, without
  // disturbing this one.
  void Succeed(HttpResponse response) {
    if (finished_) return;
    finished_ = true;
    auto onSuccess = std::move(callbacks_.onSuccess);
    callbacks_ = {};
    ShutDown();
    if (onSuccess) onSuccess(std::move(response));
  }

  // The texts are taken by value because ShutDown lets go of the hop they may have been built
  // from. A partial download is removed before onFailure runs.
  void Fail(HttpError error, std::string reason, int status = 0, std::string body = {}) {
    if (finished_) return;
    finished_ = true;
    auto onFailure = std::move(callbacks_.onFailure);
    callbacks_ = {};
    ShutDown();
    if (onFailure) onFailure(HttpFailure{error, std::move(reason), status, std::move(body)});
  }

  // Cancels whatever is pending; the handlers still queued find the exchange finished.
  void ShutDown() {
    // Without this the waiting timer would keep the exchange alive until the limit. If it has
    // already expired, its handler is queued without an error and is stopped by finished_ in Fail.
    deadline_.cancel();
    resolver_.cancel();
    CloseHop();
    RemoveTemporary();
  }

  // Closing the socket makes its pending operations complete with an error. Callers that go on
  // using their hop must hold a pointer of their own, not a reference to hop_, which is reset
  // here.
  void CloseHop() {
    if (!hop_) return;
    error_code ignored;
    hop_->Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    hop_->Lowest().socket().close(ignored);
    hop_.reset();
  }

  // A partial download never stays behind; on POSIX the name can go while the file is open.
  void RemoveTemporary() {
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    // An empty name means no file to remove, so ShutDown and then the destructor can both call
    // this.
    temporary_.clear();
  }

  asio::io_context& context_;
  tcp::resolver resolver_;
  asio::steady_timer deadline_;
  HttpExchangeSetup setup_;
  HttpCallbacks callbacks_;
  HttpUrl url_;  // where the current hop goes; changes with each redirect
  // Null before the first Connect and after CloseHop; a refused request never has one.
  HopPtr hop_;
  int redirects_ = 0;
  fs::path temporary_;
  bool finished_ = false;
};

}  // namespace

std::shared_ptr<HttpExchange> HttpExchange::Start(asio::io_context& context, HttpExchangeSetup setup,
                                                  HttpCallbacks callbacks) {
  auto exchange = std::make_shared<BeastHttpExchange>(context, std::move(setup), std::move(callbacks));
  // Begin registers the handlers that own the exchange from here on, so it survives even if the
  // returned pointer is dropped.
  exchange->Begin();
  return exchange;
}

std::shared_ptr<HttpExchange> HttpExchange::Refuse(asio::io_context& context, HttpFailure failure,
                                                   HttpCallbacks callbacks) {
  // Begin is not called for a refused request: there is no timer and no connection, just the
  // posted report, and the empty setup is never used to send.
  auto exchange = std::make_shared<BeastHttpExchange>(context, HttpExchangeSetup{}, std::move(callbacks));
  exchange->Report(std::move(failure));
  return exchange;
}

}  // namespace eng::net
