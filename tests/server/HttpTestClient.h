#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace servertest {

struct HttpReply {
  int status = 0;
  std::string body;
  std::string contentType;
};

// One blocking HTTP/1.1 request to 127.0.0.1:port (Boost.Beast); throws on transport errors.
HttpReply HttpRequest(uint16_t port, const std::string& method, const std::string& target,
                      const std::string& body = {}, const std::map<std::string, std::string>& headers = {});

}  // namespace servertest
