// The destinations of inline links and images in Markdown text, code left
// alone, and rewriting them to point at local copies of files. The scan
// takes time in proportion to the text (a log factor aside), whatever
// brackets, backticks or quotes it holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

struct MarkdownLink {
  std::string dest;
  bool is_image = false;
  size_t start = 0;  // first byte of the destination ("<" for the angle form)
  size_t end = 0;    // one past its last byte (past ">" for the angle form)
  bool operator==(const MarkdownLink&) const = default;
};

std::vector<MarkdownLink> scan_markdown_links(std::string_view text);

// A local path as a destination: in angle brackets when it holds white
// space or any of "()<>".
std::string markdown_link_target(const std::filesystem::path& path);

// Points every link whose destination is `address` at the path.
std::pair<std::string, bool> replace_markdown_link(std::string_view text, std::string_view address,
                                                   const std::filesystem::path& path);

// Points every link whose destination, its percent-decoded form or that
// form without query and fragment is one of the candidates at the path.
std::pair<std::string, bool> replace_markdown_links(std::string_view text,
                                                    const std::vector<std::string>& candidates,
                                                    const std::filesystem::path& path);

// Percent-decoding of a destination: "%" and two hexadecimal digits give
// their byte, everything else stays; read as UTF-8 with malformed
// sequences replaced.
std::string markdown_percent_decode(std::string_view s);

}  // namespace mirvane::core
