// Error values with a chain of context messages, and the Result type that carries them.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// An error: the messages from the outermost context down to the root cause.
class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer context message.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

  const std::string& outermost() const { return chain_.front(); }
  // All messages joined with ": ", outermost first.
  std::string whole_chain() const;
  const std::vector<std::string>& messages() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

// A value or an error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(state_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return error_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(!ok()); return std::get<1>(error_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(error_)); }

 private:
  std::variant<std::monostate, Error> error_;
};

// Stops the program on a fault that intact built-in data or correct code never meets.
[[noreturn]] void internal_fault(const std::string& message);
