// The tolerant form every workspace layout is read through: beside the
// current flat page list it accepts pages that hold further pages under
// "children" and the older tree of folders and pages tagged by "kind".
// Reading flattens both, depth first, into the current page list.
#pragma once

#include "core/model/terminal_model/terminal_pages.h"

#include <vector>

namespace mirvane::core {

// One node of a stored page list: a folder of the older tree (only its
// children count), a page of the older tree (its children ignored, its
// name's flag unset), or a page in the current form with children.
struct RawNode {
  enum class Form : uint8_t { folder, tree_page, page };
  Form form = Form::page;
  TerminalPage page;  // tree_page and page
  std::vector<RawNode> children;

  // Tried as a node of the older tree, then as a page; when both fail,
  // "data did not match any variant of untagged enum RawNode".
  static bool codec_read(base::codec::Value& v, RawNode& out, base::codec::Ctx& ctx);
};

struct RawWorkspace {
  std::vector<RawNode> pages;  // also under "nodes"; both at once is a duplicate "pages"
  std::optional<std::string> active_page;

  static bool codec_read(base::codec::Value& v, RawWorkspace& out, base::codec::Ctx& ctx);
};

// Appends the pages the node yields: a page before the pages under it,
// siblings in their stored order; each page normalized.
void collect_legacy_pages(RawNode node, std::vector<TerminalPage>& pages);

// The flattened pages, the stored active page, normalized.
WorkspaceTerminals workspace_from_raw(RawWorkspace raw);

}  // namespace mirvane::core
