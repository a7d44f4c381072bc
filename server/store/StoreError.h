#pragma once

#include <string>
#include <utility>
#include <variant>

namespace server::store {

// Why a store operation did not happen. Every refusal leaves the store as it was: nothing of a
// refused operation is written.
struct StoreError {
  enum class Code {
    NotFound,  // no such account (or row)
    Conflict,  // a unique value is taken, or an idempotency key was used for another operation
    InsufficientGold,  // the balance would go below zero (or above the balance limit)
    Invalid,           // the caller's input is out of bounds
    Unavailable,       // the database cannot be reached or stayed busy
    Schema,            // the database's schema is not one this build can use
    Internal,          // anything else the database reported
  };
  Code code = Code::Internal;
  std::string message;  // readable; never holds a password, a hash or a token
};

inline const char* ToString(StoreError::Code code) {
  switch (code) {
    case StoreError::Code::NotFound:
      return "not found";
    case StoreError::Code::Conflict:
      return "conflict";
    case StoreError::Code::InsufficientGold:
      return "insufficient gold";
    case StoreError::Code::Invalid:
      return "invalid";
    case StoreError::Code::Unavailable:
      return "unavailable";
    case StoreError::Code::Schema:
      return "schema";
    case StoreError::Code::Internal:
      break;
  }
  return "internal";
}

// A value or the reason there is none. Callers check it before taking the value: value() on an
// error (or error() on a value) is a programming fault and throws std::logic_error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit, so `return account;` reads plainly
  Result(StoreError error) : v_(std::move(error)) {}  // NOLINT
  Result(StoreError::Code code, std::string message) : v_(StoreError{code, std::move(message)}) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T* operator->() const { return &std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }

  const StoreError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, StoreError> v_;
};

// The answer of an operation that gives back nothing but success.
struct Done {};
using Status = Result<Done>;

}  // namespace server::store
