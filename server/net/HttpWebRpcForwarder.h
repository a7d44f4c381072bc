#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

#include "server/rooms/WebRpcForwarder.h"

namespace server {

struct ServerConfig;

// Forwards web RPCs as HTTP POSTs to the configured backend address, one connection per call.
// https addresses are checked against the system's trusted certificates and the host name.
class HttpWebRpcForwarder : public WebRpcForwarder {
 public:
  // Throws ConfigError when the address cannot be read.
  HttpWebRpcForwarder(boost::asio::io_context& context, const ServerConfig& config);
  ~HttpWebRpcForwarder() override;

  void Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) override;

 private:
  boost::asio::io_context& context_;
  bool tls_ = false;
  std::string host_;
  std::string port_;
  std::string basePath_;
  std::string appId_;
  std::string secret_;
  std::chrono::milliseconds timeout_;
  size_t maxAnswerBytes_;
  std::unique_ptr<boost::asio::ssl::context> tlsContext_;
};

}  // namespace server
