// Errors are values: a message with a chain of causes. Printing follows the
// program's convention: the plain form shows the outermost message, the
// alternate form ("{:#}") shows it followed by each cause after ": ".
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer message; the old message becomes a cause.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
  }

  // The outermost message.
  const std::string& message() const;
  // The causes after the outermost message, outermost first.
  std::vector<std::string> causes() const {
    return {chain_.empty() ? chain_.end() : chain_.begin() + 1, chain_.end()};
  }
  const std::vector<std::string>& chain() const { return chain_; }
  // The message followed by each cause, joined by ": ".
  std::string full() const;

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;
};

// Builds an error from a format string.
template <typename... Args>
Error make_error(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace mirvane::base

template <>
struct fmt::formatter<mirvane::base::Error> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid format for Error");
    return it;
  }
  template <typename Ctx>
  auto format(const mirvane::base::Error& e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", alternate ? e.full() : e.message());
  }
};
