#pragma once

#include <stdexcept>
#include <string>

namespace server::store {

// A database's refusal, sorted by what the caller can do about it. The message is the
// database's primary text only: details that could quote row values stay out.
class SqlError : public std::runtime_error {
 public:
  enum class Kind {
    Unique,       // a unique key is taken (often a race another transaction won)
    Retry,        // busy, serialization failure or deadlock: the transaction may simply run again
    Constraint,   // another constraint (check, foreign key, not null)
    Unavailable,  // the connection is gone
    Other,
  };
  SqlError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace server::store
