#pragma once

#include <string>

namespace server {

class RoomService;

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

// The plain HTTP side of the server's port: /healthz, /metrics and the admin push endpoint.
// Kept apart from the transport so the rules are easy to read and test.
class HttpEndpoints {
 public:
  explicit HttpEndpoints(RoomService& service) : service_(service) {}

  HttpAnswer Handle(const std::string& method, const std::string& target, const std::string& authorization,
                    const std::string& body) const;

 private:
  HttpAnswer AdminPush(const std::string& authorization, const std::string& body) const;

  RoomService& service_;
};

}  // namespace server
