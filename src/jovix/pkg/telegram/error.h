// Errors of the Telegram client. A failure is an ordinary error text (with
// its causes) that may carry the Bot API's refusal: its code, description
// and the seconds it asks the caller to wait. Wrapping a failure in more
// context keeps the refusal, so the tests below see through it.
#pragma once

#include "base/error.h"

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace jovix::telegram {

// A refusal reported by the Bot API. Its text is "telegram: %d %s".
struct Refusal {
  int64_t code = 0;
  std::string description;
  int64_t retry_after = 0;  // seconds; 0 when the reply gave none
};

class Error {
 public:
  explicit Error(mirvane::base::Error e) : error_(std::move(e)) {}
  explicit Error(Refusal r);

  const mirvane::base::Error& error() const { return error_; }
  // The message followed by its causes, joined by ": ".
  std::string text() const { return error_.full(); }
  const std::optional<Refusal>& refusal() const { return refusal_; }

  Error context(std::string outer) && {
    error_ = std::move(error_).context(std::move(outer));
    return std::move(*this);
  }

 private:
  mirvane::base::Error error_;
  std::optional<Refusal> refusal_;
};

// True for a refusal with code 400 whose description, lower-cased, holds
// "parse" (the Bot API's answer to malformed HTML entities).
bool is_parse_error(const Error& e);
// True for a refusal with code 401 or 404: a revoked or unknown bot token.
bool is_unauthorized(const Error& e);

// A value or a telegram::Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  Result(mirvane::base::Error error) : v_(std::in_place_index<1>, Error(std::move(error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  Result(mirvane::base::Error error) : error_(Error(std::move(error))) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(!ok()); return *error_; }
  Error&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace jovix::telegram
