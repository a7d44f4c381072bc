#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace server {

class RoomService;

struct HttpAnswer {
  HttpAnswer() = default;
  HttpAnswer(int s, std::string type, std::string text)
      : status(s), contentType(std::move(type)), body(std::move(text)) {}

  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type
};

// One HTTP request for a part of the port served elsewhere (the account backend's API).
struct HttpApiRequest {
  std::string method;
  std::string target;
  std::string authorization;
  std::string body;
  // The client, transport form: behind a trusted proxy the client it forwards, else the peer.
  std::string remoteAddress;
  std::map<std::string, std::string> headers;  // the X-Ludo-* headers, names in lower case
  // The other end of the connection itself, and whether it is one of the trusted proxies.
  std::string peerAddress;
  bool peerIsProxy = false;
};

// Serves some targets of the port asynchronously: `done` runs once, on any thread.
class HttpApi {
 public:
  virtual ~HttpApi() = default;
  virtual bool Serves(const std::string& target) const = 0;
  virtual void Handle(HttpApiRequest request, std::function<void(HttpAnswer)> done) = 0;
};

// The plain HTTP side of the server's port: /healthz, /metrics and the admin endpoints.
// Kept apart from the transport so the rules are easy to read and test.
class HttpEndpoints {
 public:
  explicit HttpEndpoints(RoomService& service) : service_(service) {}

  HttpAnswer Handle(const std::string& method, const std::string& target, const std::string& authorization,
                    const std::string& body) const;

 private:
  HttpAnswer AdminPush(const std::string& authorization, const std::string& body) const;
  HttpAnswer AdminRooms(const std::string& authorization, const std::string& body) const;
  bool Admitted(const std::string& authorization) const;

  RoomService& service_;
};

}  // namespace server
