/*
 * Turns link targets into readable text and wraps code in a Markdown fence that the code cannot
 * close.
 */
#include "desktop/kit/text_helpers.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/threads/text.h"

#include <algorithm>

namespace mirvane::desktop {

std::string percent_decode_text(std::string_view text) {
  return core::utf8_lossy(base::percent_decode(text));
}

std::string markdown_code_fence(std::optional<std::string_view> language, std::string_view code) {
  size_t longest = 0;
  size_t run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A run as long as the fence could end the block, so the fence is one longer: a run of 5 gives
  // 6, a run of 2 gives 3.
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  const std::string_view lang = language ? base::trim_unicode_space(*language) : std::string_view{};
  std::string out;
  out.reserve(fence.size() * 2 + lang.size() + code.size() + 2);
  out.append(fence).append(lang).append("\n").append(code).append("\n").append(fence);
  return out;
}

}  // namespace mirvane::desktop
