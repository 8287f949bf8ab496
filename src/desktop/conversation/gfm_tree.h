// Reply Markdown parsed into cmark-gfm's syntax tree: CommonMark with
// GitHub's autolinks, footnotes, strikethrough, tables and task lists,
// source positions on, adjacent text nodes joined. The tree owns its nodes.
#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <string_view>

namespace mirvane::desktop {

struct GfmNodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using GfmTree = std::unique_ptr<cmark_node, GfmNodeDeleter>;

// The document node; null when the parser could not be made.
GfmTree parse_gfm_tree(std::string_view text);

}  // namespace mirvane::desktop
