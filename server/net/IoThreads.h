#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "server/net/AsioStrand.h"

namespace server {

// The server's I/O threads, each running an io_context of its own. A connection is placed on
// one of them when it is accepted and stays there for its life, so the thread is its strand: work
// handed to it from the same thread is a local post (no lock, no wake-up), and only work that
// really crosses threads pays for the hand-off. Shared scheduler state between threads was the
// server's largest source of futex calls.
class IoThreads {
 public:
  explicit IoThreads(unsigned count);
  ~IoThreads();
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  unsigned Count() const { return static_cast<unsigned>(lanes_.size()); }
  // The first thread's context, for the few things that belong to no connection (signals, the
  // outgoing web RPC pool).
  boost::asio::io_context& Main() { return lanes_.front()->context; }
  boost::asio::io_context& Context(unsigned index) { return lanes_[index]->context; }
  const std::shared_ptr<AsioStrand>& Strand(unsigned index) const { return lanes_[index]->strand; }
  // The next thread in turn, for a new connection.
  unsigned Next();

  void Start();
  // Ends every thread's loop at once; work still queued is dropped with its context.
  void Stop();
  void Join();

 private:
  struct Lane {
    Lane() : context(1), strand(std::make_shared<AsioStrand>(context.get_executor())), work(context.get_executor()) {}
    boost::asio::io_context context;
    std::shared_ptr<AsioStrand> strand;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  };

  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::thread> threads_;
  std::atomic<unsigned> next_{0};
};

}  // namespace server
