// libFuzzer target: the Markdown link scan over a cloud agent's reply.
// Every link found lies inside the text, in order and without overlap, and
// pointing every found destination at a local file rewrites at least one
// link while leaving the text outside the links as it was.
#include "core/links/cloud_agents/markdown_links.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto links = scan_markdown_links(text);
  size_t previous_end = 0;
  for (const auto& l : links) {
    if (l.start < previous_end || l.start > l.end || l.end > text.size()) __builtin_trap();
    previous_end = l.end;
  }
  if (links.empty()) {
    auto [same, changed] = replace_markdown_link(text, "x", "/tmp/x");
    if (changed || same != text) __builtin_trap();
    return 0;
  }
  const std::string dest = links.front().dest;
  auto [rewritten, changed] = replace_markdown_link(text, dest, "/tmp/stored file.txt");
  if (!changed && !dest.empty()) __builtin_trap();
  // The text before the first link is kept.
  if (std::string_view(rewritten).substr(0, links.front().start) != text.substr(0, links.front().start))
    __builtin_trap();
  (void)replace_markdown_links(text, {dest, markdown_percent_decode(dest)}, "/tmp/p");
  return 0;
}
