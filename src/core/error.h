// The one error type of the core: a kind plus a sentence written for the user.
// Subsystems return Result<T>; nothing throws across a subsystem boundary. The bridge
// turns an Error into its display text ("Kind prefix: sentence") in one place.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/path_style.h"

namespace varnolt {

enum class ErrorKind {
  kAccessDenied,
  kNotFound,
  kPathTooLong,
  kLinkLoop,
  kNotPermitted,
  kInvalidArgument,
  kChangedSinceScan,
  kInputOutput,  // message is "{path}: {system message}" split by Error::path
  kDatabase,
  kInternal,
  // A call that could not be dispatched (unknown command, missing argument key): its text
  // is shown as it stands, with no kind prefix.
  kDispatch,
};

struct Error {
  ErrorKind kind = ErrorKind::kInternal;
  std::string message;
  std::string path;  // only for kInputOutput: the path the failure happened on

  static Error access_denied(std::string m) { return {ErrorKind::kAccessDenied, std::move(m), {}}; }
  static Error not_found(std::string m) { return {ErrorKind::kNotFound, std::move(m), {}}; }
  static Error path_too_long(std::string m) { return {ErrorKind::kPathTooLong, std::move(m), {}}; }
  static Error link_loop(std::string m) { return {ErrorKind::kLinkLoop, std::move(m), {}}; }
  static Error not_permitted(std::string m) { return {ErrorKind::kNotPermitted, std::move(m), {}}; }
  static Error invalid(std::string m) { return {ErrorKind::kInvalidArgument, std::move(m), {}}; }
  static Error changed(std::string m) { return {ErrorKind::kChangedSinceScan, std::move(m), {}}; }
  static Error io(std::string path, std::string m) {
    return {ErrorKind::kInputOutput, std::move(m), std::move(path)};
  }
  static Error database(std::string m) { return {ErrorKind::kDatabase, std::move(m), {}}; }
  static Error internal(std::string m) { return {ErrorKind::kInternal, std::move(m), {}}; }
  static Error dispatch(std::string m) { return {ErrorKind::kDispatch, std::move(m), {}}; }

  bool operator==(const Error&) const = default;
};

// The user-facing text of an error: the kind's prefix and the sentence. Only the
// path-too-long prefix depends on the style: it names the Windows API on Windows.
std::string display_text(const Error& e, PathStyle style = kNativePathStyle);

// Result<T>: a value or an Error (std::expected-shaped; C++20 has none).
template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose: a function returns its value or an Error as it stands.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // Implicit on purpose: a function returns an Error as it stands.
  Result(Error error) : err_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace varnolt

// Propagates a failed Result out of the enclosing function.
#define VARNOLT_TRY(expr)                                   \
  do {                                                      \
    auto&& varnolt_try_r_ = (expr);                         \
    if (!varnolt_try_r_.ok()) return std::move(varnolt_try_r_).error(); \
  } while (0)

#define VARNOLT_CONCAT_INNER(a, b) a##b
#define VARNOLT_CONCAT(a, b) VARNOLT_CONCAT_INNER(a, b)
// Declares `lhs` from a Result's value, or returns its error.
#define VARNOLT_ASSIGN(lhs, expr) VARNOLT_ASSIGN_IMPL(VARNOLT_CONCAT(varnolt_r_, __LINE__), lhs, expr)
#define VARNOLT_ASSIGN_IMPL(tmp, lhs, expr)        \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return std::move(tmp).error();    \
  lhs = std::move(tmp).value()
