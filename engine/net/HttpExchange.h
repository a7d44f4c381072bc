// One request of the HTTP client on the frame-polled network loop, from resolving the host to
// the callback: redirects, TLS, the time limit, the size limit and a download's file. The
// client makes them; a handle or the client cancels them. The transport stays in the source
// file, so this header needs no Boost.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/net/HttpTypes.h"
#include "engine/net/HttpUrl.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace eng::net {

// What one request asks for, checked by the client before it starts.
struct HttpExchangeSetup {
  enum class Method { Get, PostForm, Download };
  Method method = Method::Get;
  HttpUrl url;
  HttpHeaders headers;                 // the caller's, already checked
  std::string body;                    // the encoded form of a POST
  std::filesystem::path destination;   // of a download
  int timeoutMs = 15000;
  size_t maxBodyBytes = 4u << 20;
  int maxRedirects = 5;
  std::string userAgent;
  // Shared by the client's requests; null when it could not be set up, tlsError then says why
  // and every https address fails with it.
  std::shared_ptr<boost::asio::ssl::context> tls;
  std::string tlsError;
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;

  // Starts the request; its outcome is reported from the loop, never inside this call.
  static std::shared_ptr<HttpExchange> Start(boost::asio::io_context& context, HttpExchangeSetup setup,
                                             HttpCallbacks callbacks);
  // Reports `failure` from the loop, for a request refused before anything was sent.
  static std::shared_ptr<HttpExchange> Refuse(boost::asio::io_context& context, HttpFailure failure,
                                              HttpCallbacks callbacks);

  // Stops at once and silently: no callback runs afterwards; a download's partial file is gone.
  virtual void Cancel() = 0;
  // A callback ran, or the request was cancelled.
  virtual bool Finished() const = 0;
};

}  // namespace eng::net
