// The one way failures travel in this program: a value or an error with a message.
// Nothing here throws; a result that is dropped unread is a compiler warning. value() and
// error() read what the result holds: ask ok() first (reading the other is a bug, caught by
// an assertion in debug builds).
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace norvo {

// What kind of failure, where a caller acts on it (a registry value that is not there is
// not the same as one it may not read). Most failures are just `failed`.
enum class ErrorKind : std::uint8_t {
  failed,
  not_found,
  access_denied,
  wrong_type,
  invalid_argument,
};

std::string_view to_string(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

inline Error failure(std::string message, ErrorKind kind = ErrorKind::failed) {
  return Error{kind, std::move(message)};
}
inline Error failure(ErrorKind kind) { return Error{kind, std::string(to_string(kind))}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return *std::get_if<0>(&v_);
  }
  T& value() & {
    assert(ok());
    return *std::get_if<0>(&v_);
  }
  T&& value() && {
    assert(ok());
    return std::move(*std::get_if<0>(&v_));
  }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Error& error() const {
    assert(!ok());
    return *std::get_if<1>(&v_);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace norvo
