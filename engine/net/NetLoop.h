// The one network event loop of the game. Nothing runs on another thread: the loop is polled on
// the main thread, once after the frame's input (so answers reach behaviours before their Update)
// and once after Update (so what the frame queued leaves in the same frame). Every completion
// handler, and so every callback of the network clients, runs inside one of these polls.
#pragma once

#include <functional>
#include <memory>

#include "engine/Engine.h"

namespace boost::asio {
class io_context;
}

namespace eng::net {

class NetLoop : public EngineSystem {
 public:
  NetLoop();
  ~NetLoop() override;
  NetLoop(const NetLoop&) = delete;
  NetLoop& operator=(const NetLoop&) = delete;

  boost::asio::io_context& context();

  // Runs every handler that is ready, without waiting; the number run.
  size_t Poll();
  // Polls until `done` is true or `maxMilliseconds` of wall time passed, sleeping a little
  // between polls; true when done. For tools and tests that have no frame loop.
  bool PollUntil(const std::function<bool()>& done, int maxMilliseconds);

  void AfterInput(Engine&) override { Poll(); }
  void AfterUpdate(Engine&) override { Poll(); }

  // The loop installed in `engine`, added on first use.
  static NetLoop& Of(Engine& engine);

 private:
  std::unique_ptr<boost::asio::io_context> context_;
};

}  // namespace eng::net
