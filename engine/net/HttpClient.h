// The engine's HTTP/1.1 client on the frame-polled network loop: GET, POST of HTML forms and
// downloads to a file, over http or https (certificates checked against the system's store,
// or a given CA file, with SNI and the host name). Name resolution, connecting and reading are
// all asynchronous, so the frame never waits on the network; every callback runs inside
// NetLoop::Poll, on the main thread.
//
// Every request ends in exactly one of onSuccess (a 2xx answer) or onFailure (an error, the
// time limit, an answer over the size limit, or a status outside 2xx), reported from the loop,
// never inside the call that started it. Redirects (301, 302, 303, 307, 308) are followed for
// GET and downloads only, a few at most, on the same scheme or from http to https; the
// caller's headers go along only while the host stays the same.
//
// Cancelling a request, or destroying the client with requests in flight, calls nothing:
// owners may go away at any time and never hear from a request afterwards.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/HttpForm.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpTypes.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace eng::net {

class HttpExchange;
struct HttpExchangeSetup;

class HttpClient {
 public:
  explicit HttpClient(boost::asio::io_context& context, HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpRequest Get(const std::string& url, HttpHeaders headers, HttpCallbacks callbacks);
  // The fields go in the given order as application/x-www-form-urlencoded.
  HttpRequest PostForm(const std::string& url, const HttpFormFields& fields, HttpHeaders headers,
                       HttpCallbacks callbacks);
  // The answer goes to a temporary file beside `destination`, which takes the destination's
  // name only once the whole answer is in: a failed download leaves no file and keeps an older
  // one as it was. The folder must exist. onSuccess gets the status and headers, no body.
  HttpRequest Download(const std::string& url, const std::filesystem::path& destination, HttpCallbacks callbacks);

  // Cancels every request in flight; none of their callbacks runs.
  void CancelAll();
  size_t InFlight() const;

  const HttpOptions& Options() const { return options_; }

 private:
  HttpRequest Launch(const std::string& url, HttpExchangeSetup setup, HttpCallbacks callbacks);
  HttpRequest Track(std::shared_ptr<HttpExchange> exchange);

  boost::asio::io_context& context_;
  HttpOptions options_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  std::string tlsError_;
  std::vector<std::weak_ptr<HttpExchange>> exchanges_;
};

}  // namespace eng::net
