// A move-only callable wrapper (std::function needs copyable targets, and
// completion handlers are move-only).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace mirvane::base {

template <typename Sig>
class UniqueFunction;

// Hides the callable's type behind `Base`, so moving the wrapper moves one pointer and never the
// callable.
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  // The condition leaves another UniqueFunction to the move constructor.
  template <typename F, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<F>, UniqueFunction>>>
  UniqueFunction(F f) : impl_(std::make_unique<Holder<std::decay_t<F>>>(std::move(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // Needs a callable inside: an empty wrapper has no `impl_` to call.
  R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }

 private:
  struct Base {
    // Virtual, so that deleting through `Base` also destroys the held callable.
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Holder final : Base {
    explicit Holder(F fn) : f(std::move(fn)) {}
    R call(Args... args) override { return f(std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace mirvane::base
