#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/config/ServerConfig.h"

namespace server {

class MatchBank;
class PluginRegistry;
namespace backend {
class BackendService;
}
class RoomService;

// The whole ludo-server process in one object: a thread per core on one io_context, the
// listener, the room service. Tests run it in-process on port 0.
class Server {
 public:
  // `plugins` must be filled before Start(); none: an empty registry.
  explicit Server(ServerConfig config, std::shared_ptr<PluginRegistry> plugins = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts the threads. Throws std::runtime_error with the reason when it
  // cannot (address in use, unreadable certificate, bad web RPC address).
  void Start();
  // Closes every connection with 1001, waits briefly for them, stops the threads. Idempotent.
  void Stop();
  // Blocks until SIGINT or SIGTERM, then stops. `ready` runs once the signals are watched, so
  // whoever is told the server is up may stop it at once without killing the process.
  void RunUntilSignal(const std::function<void()>& ready = {});

  uint16_t Port() const;
  // ws://ADDRESS:PORT/ws (wss when TLS is on).
  std::string Url() const;
  RoomService& Service();
  // http://ADDRESS:PORT (https with TLS): where /healthz and the API are.
  std::string HttpBase() const;
  // The account backend of this process; null when web RPCs go to another one.
  backend::BackendService* Backend();
  // The money of the matches: valid from construction, so the match plug-ins can be given it
  // before Start; it reaches the backend (in this process or the configured one) once started.
  std::shared_ptr<MatchBank> MatchMoney();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
