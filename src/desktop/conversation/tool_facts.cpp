/*
 * Derives what a row can offer from the item's fields alone, with explicit fields taking
 * precedence over what the title and detail suggest.
 */
#include "desktop/conversation/tool_facts.h"

#include "base/utf8.h"
#include "desktop/conversation/tool_text.h"

namespace mirvane::desktop {

ToolFacts tool_facts(const core::ToolItem& tool, const std::optional<std::filesystem::path>& root) {
  ToolFacts facts;
  const bool multi_line_title = tool.title.find('\n') != std::string::npos;
  if (tool.code) {
    facts.code = *tool.code;
  } else if (multi_line_title) {
    facts.code = tool.title;
  }
  // Output of nothing but white space counts as none, so it does not make the row open.
  const bool has_output = tool.output && !base::trim_unicode_space(*tool.output).empty();
  facts.expandable = tool.code || multi_line_title || has_output || !tool.images.empty();
  const std::optional<std::string_view> detail =
      tool.detail ? std::optional<std::string_view>(*tool.detail) : std::nullopt;
  const ToolTitleSplit split = split_tool_title(tool.title, detail);
  if (tool.path) {
    facts.file = *tool.path;
  } else if ((split.label == "View image" || split.label == "Read" || split.label == "Edit") &&
             split.detail && !split.detail->empty()) {
    facts.file = std::filesystem::path(std::string(*split.detail));
  }
  // With no root a relative path stays relative.
  if (facts.file && facts.file->is_relative() && root) facts.file = *root / *facts.file;
  return facts;
}

std::string_view output_tail(std::string_view text, size_t cap) {
  if (text.size() <= cap) return text;
  // The cut only moves forward, so the result never exceeds `cap` but may be shorter: for the four
  // bytes of "xé1" and a cap of 2, `start` goes from 2 to 3 and "1" is left.
  size_t start = text.size() - cap;
  // Continuation bytes are 10xxxxxx: step to the next lead byte.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace mirvane::desktop
