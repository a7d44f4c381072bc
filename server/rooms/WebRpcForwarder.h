#pragma once

#include <functional>
#include <optional>
#include <string>

namespace server {

struct WebRpcCall {
  std::string name;    // validated: A-Za-z0-9 _ -
  std::string body;    // the parameter text, sent as it is
  std::string userId;  // the connection's bound user
  std::string appVersion;
  std::string address;  // the client's network address, for slowing down password guessing
};

struct WebRpcAnswer {
  bool ok = false;
  int httpStatus = 0;  // 0 when the backend gave no HTTP answer
  std::string body;
  std::string error;   // why, when not ok
  // The backend's X-Ludo-Bind-User header of a 2xx answer: the user the connection now acts
  // for; empty text for a sign-out. Unset when the header is absent.
  std::optional<std::string> bindUser;
};

// Sends a web RPC to the account backend. `done` runs once, on any thread.
class WebRpcForwarder {
 public:
  virtual ~WebRpcForwarder() = default;
  virtual void Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) = 0;
};

}  // namespace server
