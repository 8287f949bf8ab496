/*
 * Reads workspace layouts of several shapes into one flat page list. Each entry of the list is
 * tried as a node tagged by "kind", then as a plain page, and nested entries go through the same
 * reader. The body structs only describe the keys to decode; what they hold is moved into RawNode.
 * Flattening comes after the whole layout has been read, and normalizing the workspace comes last.
 */
#include "core/model/terminal_model/terminal_layout_import.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct FolderBody {
  std::vector<RawNode> children;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("LegacyTreeNode", defaulted("children", &FolderBody::children));
  }
};

struct TreePageBody {
  std::string id;
  std::string name;
  std::optional<std::filesystem::path> cwd;
  std::vector<TerminalTab> tabs;
  uint64_t active_tab = 0;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("LegacyTreeNode", required("id", &TreePageBody::id), required("name", &TreePageBody::name),
                  optional("cwd", &TreePageBody::cwd), defaulted("tabs", &TreePageBody::tabs),
                  defaulted("active_tab", &TreePageBody::active_tab));
  }
};

struct PageBody {
  std::string id;
  std::string name;
  std::optional<bool> custom_name;
  std::optional<std::filesystem::path> cwd;
  std::vector<TerminalTab> tabs;
  uint64_t active_tab = 0;
  std::vector<RawNode> children;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("RawPage", required("id", &PageBody::id), required("name", &PageBody::name),
                  optional("custom_name", &PageBody::custom_name), optional("cwd", &PageBody::cwd),
                  defaulted("tabs", &PageBody::tabs), defaulted("active_tab", &PageBody::active_tab),
                  defaulted("children", &PageBody::children));
  }
};

struct WorkspaceBody {
  std::vector<RawNode> pages;
  std::optional<std::string> active_page;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("RawWorkspace", defaulted("pages", &WorkspaceBody::pages),
                  optional("active_page", &WorkspaceBody::active_page));
  }
};

// The order matters: read_tree_node takes index 0 as a folder and the other index as a page.
constexpr std::array<std::string_view, 2> kTreeKinds = {"folder", "page"};

// With `custom` empty the flag stays unset, and TerminalPage::has_custom_name then judges by the
// name and the cwd.
TerminalPage page_of(std::string id, std::string name, std::optional<bool> custom,
                     std::optional<std::filesystem::path> cwd, std::vector<TerminalTab> tabs, uint64_t active) {
  TerminalPage p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.custom_name = custom;
  p.cwd = std::move(cwd);
  p.tabs = std::move(tabs);
  p.active_tab = active;
  return p;
}

// Writes to `out` only after a body has been read in full, so a false result leaves it unchanged
// for the attempt that follows.
bool read_tree_node(codec::Value& v, RawNode& out, codec::Ctx& ctx) {
  if (!v.is_object()) return false;
  // Saved here and put back below on success and failure alike, so that the tag handling does not
  // leave the context in another mode.
  const bool was_buffered = ctx.buffered();
  const int index = codec::split_tag(v, "kind", kTreeKinds, "internally tagged enum LegacyTreeNode", ctx);
  bool ok = index >= 0;
  if (ok && index == 0) {
    FolderBody b;
    ok = codec::read_fields(v, b, ctx, "struct variant ");
    if (ok) {
      out.form = RawNode::Form::folder;
      out.children = std::move(b.children);
    }
  } else if (ok) {
    TreePageBody b;
    ok = codec::read_fields(v, b, ctx, "struct variant ");
    if (ok) {
      out.form = RawNode::Form::tree_page;
      out.page = page_of(std::move(b.id), std::move(b.name), std::nullopt, std::move(b.cwd), std::move(b.tabs),
                         b.active_tab);
    }
  }
  ctx.set_buffered(was_buffered);
  return ok;
}

}  // namespace

bool RawNode::codec_read(codec::Value& v, RawNode& out, codec::Ctx& ctx) {
  {
    // Reading takes the value by non-const reference, so this attempt works on a copy and the page
    // attempt still gets the node as stored. Each attempt also has its own Ctx; the caller's gets
    // only the general message at the end.
    codec::Value copy = v;
    codec::Ctx attempt = ctx;
    if (read_tree_node(copy, out, attempt)) return true;
  }
  {
    codec::Ctx attempt = ctx;
    PageBody b;
    // Taken before read_fields is given `v` to work on, and used as the position of the error.
    const uint32_t end = v.end();
    if (codec::read_fields(v, b, attempt)) {
      out.form = Form::page;
      out.page = page_of(std::move(b.id), std::move(b.name), b.custom_name, std::move(b.cwd), std::move(b.tabs),
                         b.active_tab);
      out.children = std::move(b.children);
      return true;
    }
    return ctx.fail("data did not match any variant of untagged enum RawNode", end);
  }
}

bool RawWorkspace::codec_read(codec::Value& v, RawWorkspace& out, codec::Ctx& ctx) {
  // "nodes" is the older name of "pages": both at once is one key twice.
  if (v.is_object())
    for (auto& m : v.as_object())
      if (m.key == "nodes") m.key = "pages";
  WorkspaceBody b;
  if (!codec::read_fields(v, b, ctx)) return false;
  out.pages = std::move(b.pages);
  out.active_page = std::move(b.active_page);
  return true;
}

// The node is passed by value and its page and children are moved on, so the raw tree is used up.
// The recursion goes one call deeper for each level of nesting.
void collect_legacy_pages(RawNode node, std::vector<TerminalPage>& pages) {
  if (node.form != RawNode::Form::folder) {
    node.page.normalize();
    pages.push_back(std::move(node.page));
  }
  if (node.form == RawNode::Form::tree_page) return;
  for (auto& child : node.children) collect_legacy_pages(std::move(child), pages);
}

WorkspaceTerminals workspace_from_raw(RawWorkspace raw) {
  WorkspaceTerminals ws;
  for (auto& node : raw.pages) collect_legacy_pages(std::move(node), ws.pages);
  ws.active_page = std::move(raw.active_page);
  // Has to follow the flattening: a stored active page may name a page that was nested, which can
  // be found only once it is in ws.pages.
  ws.normalize();
  return ws;
}

bool WorkspaceTerminals::codec_read(codec::Value& v, WorkspaceTerminals& out, codec::Ctx& ctx) {
  RawWorkspace raw;
  if (!RawWorkspace::codec_read(v, raw, ctx)) return false;
  // `out` is replaced only after the whole layout has been read, so a failed read leaves it as it
  // was.
  out = workspace_from_raw(std::move(raw));
  return true;
}

}  // namespace mirvane::core
