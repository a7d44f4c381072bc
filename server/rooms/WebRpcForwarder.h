#pragma once

#include <cstdint>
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
  // The session the connection holds (its token's): a call from an ended session is refused.
  std::string sessionId;
  int64_t generation = 0;
};

struct WebRpcAnswer {
  bool ok = false;
  int httpStatus = 0;  // 0 when the backend gave no HTTP answer
  std::string body;
  std::string error;   // why, when not ok
  // The backend's X-Ludo-Bind-User header of a 2xx answer: the user the connection now acts
  // for; empty text for a sign-out. Unset when the header is absent.
  std::optional<std::string> bindUser;
  // X-Ludo-Bind-Generation: the session generation of the new binding (0 when absent).
  std::optional<int64_t> bindGeneration;
};

// What the account backend says of a session a token names.
enum class SessionState {
  Live,
  Ended,    // logged out, or the account's sessions were ended since (new password, disable, sign-out)
  Unknown,  // the backend could not say (its store is down): the session is not let in
};

// Sends a web RPC to the account backend. `done` runs once, on any thread.
class WebRpcForwarder {
 public:
  virtual ~WebRpcForwarder() = default;
  virtual void Forward(WebRpcCall call, std::function<void(WebRpcAnswer)> done) = 0;
  // Whether the session `sessionId` of `userId`, begun at `generation`, is still live. `done`
  // runs once, on any thread. A backend without a store of sessions answers Live: the token's
  // signature is all there is to check.
  virtual void CheckSession(const std::string& userId, const std::string& sessionId, int64_t generation,
                            std::function<void(SessionState)> done) {
    (void)userId, (void)sessionId, (void)generation;
    done(SessionState::Live);
  }
};

}  // namespace server
