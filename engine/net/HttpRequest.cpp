/*
 * Forwards to the exchange through a weak pointer, so a handle that outlives its exchange finds
 * nothing and does nothing.
 */
#include "engine/net/HttpRequest.h"

#include "engine/net/HttpExchange.h"

namespace eng::net {

HttpRequest::HttpRequest(std::weak_ptr<HttpExchange> exchange) : exchange_(std::move(exchange)) {}

void HttpRequest::Cancel() {
  if (auto exchange = exchange_.lock()) exchange->Cancel();
}

bool HttpRequest::InFlight() const {
  auto exchange = exchange_.lock();
  return exchange && !exchange->Finished();
}

}  // namespace eng::net
