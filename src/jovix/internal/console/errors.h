// What a console step can fail with: a refusal worded for the user (ErrUser,
// answered with its own status and code), or an internal error that the
// user only sees as "server error".
#pragma once

#include "base/result.h"
#include "jovix/internal/api/http.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace jovix::console {

namespace base = mirvane::base;

struct ErrUser {
  int status = 0;
  std::string code;
  std::string message;  // Simplified Chinese, shown as it is
};

ErrUser user_err(int status, std::string code, std::string message);

// A failed step: `user` set for a refusal, otherwise `error` is internal.
struct Failure {
  std::optional<ErrUser> user;
  base::Error error;

  Failure(ErrUser u) : user(std::move(u)) {}
  Failure(base::Error e) : error(std::move(e)) {}
  // The refusal's message, or the internal error's long form.
  std::string text() const;
};

// A value or a Failure.
template <typename T>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Failure f) : v_(std::in_place_index<1>, std::move(f)) {}
  Outcome(ErrUser u) : v_(std::in_place_index<1>, Failure(std::move(u))) {}
  Outcome(base::Error e) : v_(std::in_place_index<1>, Failure(std::move(e))) {}

  bool ok() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

struct Done {};
using Step = Outcome<Done>;
inline Step done() { return Done{}; }

// The JSON error answer of a failure: a refusal with its status, the store's
// not-found as 404, nothing for a request whose client went away, anything
// else logged as "console error" and answered 500 "internal".
api::Response error_answer(const Failure& f, const api::Request& req);

}  // namespace jovix::console
