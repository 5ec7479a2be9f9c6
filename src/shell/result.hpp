// Failures are values: an operation gives its value or an error text, never an exception.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace brisel {

// A type of its own, so that Result<std::string> can tell a failure text from a string value.
struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return either a plain value or error(...)
  // directly.
  Result(T value) : state_(std::move(value)) {}
  Result(Error failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Check ok() first: std::get throws std::bad_variant_access when the other alternative is held,
  // and error() behaves the same way on a success.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // On a temporary or moved Result the value is moved out instead of copied.
  T&& operator*() && { return std::move(*this).value(); }
  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Success is the default state, so `return {};` reports it; error() is then an empty string.
  Result() = default;
  Result(Error failure) : failed_(true), text_(std::move(failure.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return text_; }

 private:
  bool failed_ = false;
  std::string text_;
};

using Status = Result<void>;

}  // namespace brisel
