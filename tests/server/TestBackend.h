#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace servertest {

struct BackendRequest {
  std::string method;
  std::string target;
  std::string body;
  std::string userId;      // X-Ludo-User-Id
  std::string appVersion;  // X-Ludo-App-Version
  std::string secret;      // X-Ludo-Rpc-Secret
};

struct BackendAnswer {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  BackendAnswer(int s = 200, std::string b = {}, Headers h = {})
      : status(s), body(std::move(b)), headers(std::move(h)) {}
  int status;
  std::string body;
  Headers headers;  // added as given, repeats kept
};

// An HTTP server on 127.0.0.1 (any free port) standing in for the account backend: it records
// every request and answers with the responder's answer, keeping a connection for further
// requests when the caller asks to, and counts the connections it was given.
class TestBackend {
 public:
  explicit TestBackend(std::function<BackendAnswer(const BackendRequest&)> responder);
  ~TestBackend();

  uint16_t Port() const;
  std::vector<BackendRequest> Requests() const;
  // Connections accepted in all, and the most that were open at one time.
  size_t Connections() const;
  size_t MostOpenAtOnce() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace servertest
