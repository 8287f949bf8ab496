// Result<T>: a value or an Error. Used at every module boundary instead of
// exceptions.
#pragma once

#include "base/error.h"

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirvane::base {

// Carries either a value or an Error back to a caller, who has to test ok() before taking value()
// or error(). Both versions of the class convert implicitly from an Error, so a function can
// return one directly whatever its value type is. The macros at the end rely on this: they move
// the error out of a failed result and return it from the enclosing function, and on success they
// let it carry on.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Accepts whatever T can be built from, so a string literal can be returned as a
  // Result<std::string>. T and Error themselves are excluded and go to the two constructors above.
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, T> &&
                                        !std::is_same_v<std::decay_t<U>, Error>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Asking a failure for its value trips the assert; with asserts compiled out, std::get throws
  // std::bad_variant_access instead.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  // Adds an outer message to a failure; a success passes through.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(std::get<1>(v_)).context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

struct Unit {
  bool operator==(const Unit&) const = default;
};

// A variant cannot hold void, so success is just a cleared flag here, and error_ has meaning only
// while failed_ is set.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unit) {}
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const Error& error() const& { assert(failed_); return error_; }
  Error&& error() && { assert(failed_); return std::move(error_); }

  Result context(std::string outer) && {
    if (ok()) return {};
    return std::move(error_).context(std::move(outer));
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace mirvane::base

// Propagates a failure of `expr` to the caller; evaluates to the value.
#define MIRVANE_TRY(var, expr)                    \
  auto var##_result_ = (expr);                    \
  if (!var##_result_.ok()) return std::move(var##_result_).error(); \
  auto var = std::move(var##_result_).value()

// The do/while makes this a single statement that can stand in an unbraced if. MIRVANE_TRY cannot,
// because it declares `var` in the caller's scope.
#define MIRVANE_TRY_STATUS(expr)                           \
  do {                                                     \
    auto mirvane_status_ = (expr);                         \
    if (!mirvane_status_.ok()) return std::move(mirvane_status_).error(); \
  } while (0)
