/*
 * Builds a caller record from two environment variables and two values handed in. The variables
 * are read independently: one that is unset or not UTF-8 leaves its own field at the default, and
 * no error is reported.
 */
#include "device_cli/caller_context.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "platform/process.h"

#include <limits>

namespace mirvane::core {

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    size_t comma = text.find(',');
    std::string_view piece = base::trim_unicode_space(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    // Tested after the piece is stored, because the last piece has no comma behind it. "a, ,b,"
    // yields "a" and "b".
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::uint32_t delegation_depth_from_text(std::string_view text) {
  auto v = base::parse_u64_decimal(text);
  // Too large a number becomes 0 rather than being cut by the cast: 4294967295 is kept, 4294967296
  // gives 0.
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(*v);
}

CallerContext caller_context_from_env(std::optional<std::uint64_t> thread,
                                      std::optional<std::string> sender) {
  auto text_env = [](const char* name) -> std::optional<std::string> {
    auto v = platform::get_env(name);
    if (v && !base::is_valid_utf8(*v)) return std::nullopt;
    return v;
  };
  CallerContext c;
  c.thread = thread;
  c.sender = std::move(sender);
  if (auto depth = text_env("KESTUN_DELEGATION_DEPTH")) c.depth = delegation_depth_from_text(*depth);
  if (auto chain = text_env("KESTUN_CALL_CHAIN")) c.call_chain = split_comma_list(*chain);
  return c;
}

}  // namespace mirvane::core
