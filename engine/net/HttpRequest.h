// A handle to one request of the HTTP client, for cancelling it. Letting the handle go does not
// cancel: most requests are fire-and-forget with their callbacks. A default-made handle, or one
// whose request finished, cancels nothing.
#pragma once

#include <memory>

namespace eng::net {

class HttpExchange;

class HttpRequest {
 public:
  HttpRequest() = default;
  explicit HttpRequest(std::weak_ptr<HttpExchange> exchange);

  // No callback of the request runs after this.
  void Cancel();
  // Neither callback has run yet and the request was not cancelled.
  bool InFlight() const;

 private:
  std::weak_ptr<HttpExchange> exchange_;
};

}  // namespace eng::net
