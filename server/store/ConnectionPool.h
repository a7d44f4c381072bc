#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/store/SqlConnection.h"

namespace server::store {

// At most `size` connections, opened when first needed and shared by every thread of the
// server: a thread leases one for a transaction and gives it back when the lease ends. A
// connection that lost its server is dropped at return, so the next lease opens a fresh one.
class ConnectionPool {
 public:
  using Factory = std::function<std::unique_ptr<SqlConnection>()>;

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> conn)
        : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    SqlConnection& operator*() const { return *conn_; }
    SqlConnection* operator->() const { return conn_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<SqlConnection> conn_;
  };

  // `size` is at least 1. Throws nothing: opening happens at the first Acquire.
  ConnectionPool(Factory factory, size_t size);
  // Blocks while every connection is leased. Throws SqlError when opening a new one fails.
  Lease Acquire();
  size_t size() const { return size_; }

 private:
  void Return(std::unique_ptr<SqlConnection> conn);

  Factory factory_;
  size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
  size_t open_ = 0;  // idle plus leased
};

}  // namespace server::store
