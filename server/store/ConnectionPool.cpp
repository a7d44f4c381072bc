/*
 * Lends out database connections: Acquire takes an idle one or opens one below the limit, and the
 * lease's destructor hands it to Return, which wakes a waiter. The pool must outlive its leases.
 */
#include "server/store/ConnectionPool.h"

#include <algorithm>

namespace server::store {

ConnectionPool::Lease::~Lease() {
  // A moved-from lease holds null, so each connection returns once.
  if (conn_) pool_->Return(std::move(conn_));
}

ConnectionPool::ConnectionPool(Factory factory, size_t size)
    : factory_(std::move(factory)), size_(std::max<size_t>(size, 1)) {}

ConnectionPool::Lease ConnectionPool::Acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(conn));
  }
  ++open_;  // reserved while it opens, outside the lock: connecting takes a round trip
  lock.unlock();
  try {
    return Lease(*this, factory_());
  } catch (...) {
    lock.lock();
    // Gives the reserved place back; otherwise each failed connect would shrink the pool.
    --open_;
    freed_.notify_one();
    throw;
  }
}

void ConnectionPool::Return(std::unique_ptr<SqlConnection> conn) {
  std::lock_guard lock(mutex_);
  if (conn->Healthy()) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  freed_.notify_one();
}

}  // namespace server::store
