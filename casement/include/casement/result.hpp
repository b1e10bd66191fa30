#pragma once
// One error type carried by value through the shell: what went wrong, as one of a small
// closed set of kinds that callers decide by, and a message that says it to people.
// Exceptions stay inside the functions that use throwing libraries; they never cross a
// platform C API.
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace casement {

enum class ErrorKind {
  Failed,           // nothing more specific applies
  InvalidArgument,  // a value given is malformed, of the wrong type or out of range
  NotFound,         // what was named does not exist, or is not the caller's to reach
  Denied,           // the caller may not do this
  Unsupported,      // this platform or this build cannot do it
  StartupFailed,    // the application could not be set up; the message is the whole report
};

// `Error{"text"}` is a failure of no more specific kind.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Failed;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }
inline Error invalid_argument(std::string message) {
  return Error{std::move(message), ErrorKind::InvalidArgument};
}
inline Error not_found(std::string message) {
  return Error{std::move(message), ErrorKind::NotFound};
}
inline Error denied(std::string message) { return Error{std::move(message), ErrorKind::Denied}; }
inline Error unsupported(std::string message) {
  return Error{std::move(message), ErrorKind::Unsupported};
}
inline Error startup_failed(std::string message) {
  return Error{std::move(message), ErrorKind::StartupFailed};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  Error&& take_error() {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *error_;
  }
  Error&& take_error() {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<Error> error_;
};

inline Result<void> ok() { return {}; }

}  // namespace casement
