/*
 * Decides which files named in a bot's reply belong to its turn and rewrites the bubble's text to
 * match. A bubble goes through `filter_reply_bubble`, which parses it and walks the tree with
 * `Scanner`; links and images found there are judged by path, by file fact and by the turn's time
 * window. The context carries the shared state: accepted images and documents are added to it, and
 * so are paths whose facts are not yet there. Edits to the text are gathered during the walk and
 * applied after it, because the parser's positions refer to the unchanged source.
 */
#include "desktop/bots/reply_files.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/bots/member_turn.h"
#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/gfm_tree.h"
#include "desktop/conversation/image_probe.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/transcript_turns.h"
#include "desktop/conversation/turn_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// Both helpers stop at the ends of the range, so that a window near 0 or near the maximum does not
// wrap round and turn inside out.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The picture an image card shows at most.
constexpr QSize kCardPicture(360, 260);

}  // namespace

// Touches the disk, and decodes a picture for image files. When stat fails, the default fact is
// returned, which still counts as an answer: the path is known to give nothing. stat follows
// symbolic links, so a link to a regular file is regular.
FileFact probe_file_fact(const fs::path& path) {
  FileFact f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.regular = S_ISREG(st.st_mode);
  // A time before the epoch is left unset, as the cast to unsigned would turn it into a huge one.
  if (st.st_mtime >= 0) f.mtime = static_cast<uint64_t>(st.st_mtime);
  if (f.regular && st.st_size >= 0) f.size = static_cast<uint64_t>(st.st_size);
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (!ec) f.canonical = std::move(c);
  if (f.regular && core::is_image_file(path)) {
    // An image extension is not enough: unless the probe finds an image, `image_size` stays unset
    // and `take_image_ref` refuses the file.
    ImageProbe probe = probe_image(path, kCardPicture);
    if (probe.kind == ImageProbe::Kind::Image) {
      f.image_size = probe.size;
      f.picture = std::move(probe.picture);
    }
  }
  return f;
}

ReplyWindow finished_reply_window(uint64_t at, std::optional<uint64_t> duration_ms, bool may_write) {
  ReplyWindow w;
  w.known = true;
  w.turn_may_write = may_write;
  // The duration is rounded up to whole seconds plus one more; an unknown duration counts as 61
  // seconds. With `at` 10000 and 2500 ms the margin is 2 + 1 + 1 = 4, so the window runs from 9996
  // to 10002. Without a duration it starts at 9939.
  const uint64_t margin = duration_ms ? saturating_add(*duration_ms / 1000 + (*duration_ms % 1000 != 0), 1) : 61;
  w.from = saturating_sub(at, margin);
  w.to = saturating_add(at, 2);
  return w;
}

ReplyWindow live_reply_window(std::optional<uint64_t> now, bool may_write) {
  ReplyWindow w;
  w.turn_may_write = may_write;
  // Without a current time the window is not marked known, and `modified_in_window` then rejects
  // every path.
  if (!now) return w;
  w.known = true;
  // For a `now` of 10000 this gives 9700 to 10005.
  w.from = saturating_sub(*now, 300);
  w.to = saturating_add(*now, 5);
  return w;
}

bool turn_may_write(const std::vector<core::ChatItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const core::ChatItem& item) {
    const auto* t = item.get<core::ToolItem>();
    return t && tool_item_changes_files(*t);
  });
}

std::vector<fs::path> tool_item_images(const core::ChatItem& item) {
  const auto* tool = item.get<core::ToolItem>();
  // A tool that is still running or did not succeed contributes no images.
  if (!tool || tool->status != core::ToolStatus::Done) return {};
  const std::optional<std::string_view> detail =
      tool->detail ? std::optional<std::string_view>(*tool->detail) : std::nullopt;
  const std::string_view label = split_tool_title(tool->title, detail).label;
  // Tools with these labels give no images even when their item carries some.
  static constexpr std::array<std::string_view, 7> kNone = {"Web",      "Read",       "Search",      "Browser",
                                                            "Computer", "View image", "Update todos"};
  if (std::find(kNone.begin(), kNone.end(), label) != kNone.end()) return {};
  if (label == "Generate image") return generated_image_paths(item);
  return tool->images;
}

namespace {

// Splits at both kinds of slash and drops empty parts and ".", so "/a//b/./c" becomes "/", "a",
// "b", "c". A leading slash is kept as its own part to tell "/a" from "a", and ".." is not
// resolved. The views point into `text`, which must outlive them.
std::vector<std::string_view> path_components(const std::string& text) {
  std::vector<std::string_view> out;
  const std::string_view s(text);
  if (!s.empty() && (s[0] == '/' || s[0] == '\\')) out.push_back("/");
  size_t i = 0;
  while (i <= s.size()) {
    const size_t end = s.find_first_of("/\\", i);
    const std::string_view part = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

bool same_components(const fs::path& a, const fs::path& b) {
  // The strings need names here, since the components are views into them.
  const std::string sa = a.string();
  const std::string sb = b.string();
  return path_components(sa) == path_components(sb);
}

// The fact of `path`, noting it as missing when there is none yet.
const FileFact* fact_of(ReplyScanContext& ctx, const fs::path& path) {
  const FileFact* f = ctx.facts ? ctx.facts(path) : nullptr;
  if (!f && std::find(ctx.missing.begin(), ctx.missing.end(), path) == ctx.missing.end()) ctx.missing.push_back(path);
  return f;
}

bool modified_in_window(ReplyScanContext& ctx, const fs::path& path) {
  // Checked before the fact is fetched, so that a turn that cannot have written anything does not
  // cause a look-up.
  if (!ctx.window.known || !ctx.window.turn_may_write) return false;
  const FileFact* f = fact_of(ctx, path);
  return f && f->regular && f->mtime && ctx.window.contains(*f->mtime);
}

void push_unique(ReplyScanContext& ctx, std::vector<fs::path>& list, const fs::path& path, bool components_only) {
  if (!file_refs_contains(ctx, list, path, components_only)) list.push_back(path);
}

// True means that the target is among the images, whether added now or before. A remote target is
// judged by its path alone, and new ones must lie in a thread's files folder. A local one also
// needs a fact with an image size, and a time in the window unless it is a thread file.
bool take_image_ref(ReplyScanContext& ctx, std::string_view target) {
  if (ctx.remote) {
    const std::optional<FileLinkTarget> t = file_link_target(target, ctx.base_folder, std::nullopt);
    if (!t) return false;
    if (file_refs_contains(ctx, ctx.images, t->path, true)) return true;
    if (!core::is_image_file(t->path) || !is_thread_file_path(t->path, true, {})) return false;
    ctx.images.push_back(t->path);
    return true;
  }
  const std::optional<FileLinkTarget> t = file_link_target(target, ctx.base_folder, ctx.home);
  if (!t || !core::is_image_file(t->path)) return false;
  const FileFact* f = fact_of(ctx, t->path);
  // With no fact yet the image is refused for now, but `fact_of` has noted the path as missing, so
  // a later scan that has the fact can take it.
  if (!f || !f->regular || !f->image_size) return false;
  if (file_refs_contains(ctx, ctx.images, t->path, false)) return true;
  if (!modified_in_window(ctx, t->path) && !is_thread_file_path(t->path, false, ctx.app_home)) return false;
  ctx.images.push_back(t->path);
  return true;
}

struct ImageRewrite {
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

// Byte offsets of the parser's line and column positions.
class SourceOffsets {
 public:
  explicit SourceOffsets(std::string_view text) : size_(text.size()) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }
  // The node's bytes, end exclusive; none without a position.
  std::optional<std::pair<size_t, size_t>> span(cmark_node* n) const {
    const int sl = cmark_node_get_start_line(n);
    const int sc = cmark_node_get_start_column(n);
    const int el = cmark_node_get_end_line(n);
    const int ec = cmark_node_get_end_column(n);
    if (sl < 1 || sc < 1 || el < 1 || ec < 1) return std::nullopt;
    if (static_cast<size_t>(sl) > starts_.size() || static_cast<size_t>(el) > starts_.size()) return std::nullopt;
    const size_t start = starts_[sl - 1] + static_cast<size_t>(sc) - 1;
    const size_t end = starts_[el - 1] + static_cast<size_t>(ec);
    if (start >= end || end > size_) return std::nullopt;
    return std::make_pair(start, end);
  }

 private:
  size_t size_;
  std::vector<size_t> starts_;
};

// Formatting inside an alt text is flattened: the literals of nested nodes are joined and a line
// break becomes a space.
std::string node_text(cmark_node* n) {
  std::string out;
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    const cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) {
      if (const char* lit = cmark_node_get_literal(c)) out += lit;
    } else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) {
      out += ' ';
    } else {
      out += node_text(c);
    }
  }
  return out;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

bool is_container(cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
      return true;
    default:
      break;
  }
  // The types of the GFM extensions are registered at run time and are no constants for the
  // switch, hence the comparison by name.
  const std::string_view type = cmark_node_get_type_string(n);
  return type == "strikethrough" || type == "table" || type == "table_row" || type == "table_header" ||
         type == "table_cell" || type == "tasklist";
}

// Walks the tree once, answering whether a node leaves something to see while it collects files
// and text edits. It keeps a view of the source, so the bubble must stay unchanged until the walk
// is over.
class Scanner {
 public:
  Scanner(ReplyScanContext& ctx, std::string_view source) : ctx_(ctx), source_(source), offsets_(source) {}

  bool visible(cmark_node* n) {
    const cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_LINK) return link(n);
    if (type == CMARK_NODE_IMAGE) return image(n);
    if (is_container(n)) return children(n);
    switch (type) {
      case CMARK_NODE_FOOTNOTE_DEFINITION:
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        return false;
      case CMARK_NODE_TEXT: {
        const char* lit = cmark_node_get_literal(n);
        return lit && !base::trim_unicode_space(lit).empty();
      }
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        return !bare_comment(cmark_node_get_literal(n));
      default:
        return true;
    }
  }

  std::vector<ImageRewrite>& rewrites() { return rewrites_; }

 private:
  bool children(cmark_node* n) {
    bool any = false;
    // Visits all children even after a visible one, as each may hold files to collect or images to
    // rewrite.
    for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c))
      if (visible(c)) any = true;
    return any;
  }

  static bool bare_comment(const char* literal) {
    if (!literal) return false;
    const std::string_view t = base::trim_unicode_space(literal);
    if (t.rfind("<!--", 0) != 0) return false;
    const size_t close = t.find("-->");
    return close != std::string_view::npos && base::trim_unicode_space(t.substr(close + 3)).empty();
  }

  // "[text][ref]", "[text][]" and "[text]": the parser resolved a
  // reference, which counts as text only.
  bool is_reference(cmark_node* n) const {
    const auto span = offsets_.span(n);
    // A resolved reference leaves no trace in the node, but its source ends in "]", while "[a](b)"
    // ends in ")".
    return span && source_[span->second - 1] == ']';
  }

  std::string url_of(cmark_node* n) const {
    const char* u = cmark_node_get_url(n);
    return u ? std::string(u) : std::string();
  }

  bool link(cmark_node* n) {
    // The files a link names are collected on the side; whether it is visible depends on its text
    // alone.
    if (is_reference(n)) return children(n);
    const std::string url = url_of(n);
    const bool taken = take_image_ref(ctx_, url);
    if (!ctx_.remote && !taken) {
      const std::optional<FileLinkTarget> t = file_link_target(url, ctx_.base_folder, ctx_.home);
      if (t && !t->inside && !core::is_image_file(t->path) && is_document_extension(t->path) &&
          (modified_in_window(ctx_, t->path) || is_thread_file_path(t->path, false, ctx_.app_home)))
        push_unique(ctx_, ctx_.documents, t->path, false);
    }
    return children(n);
  }

  bool image(cmark_node* n) {
    if (is_reference(n)) return true;
    const std::string url = url_of(n);
    const bool taken = take_image_ref(ctx_, url);
    const auto span = offsets_.span(n);
    // A taken image shows as its card, not in the text.
    if (taken) {
      // The bytes are removed from the bubble, and the image does not count as visible, so a
      // bubble made up of taken images is dropped.
      if (span) rewrites_.push_back({span->first, span->second, std::string()});
      return false;
    }
    const bool file_like = url.rfind("file://", 0) == 0 || fs::path(url).is_absolute();
    if (!file_like && base::has_url_scheme(url)) return true;  // a web image, left as it is
    if (!span) return true;
    const std::string alt = trimmed(node_text(n));
    // An image that was not taken falls back to text. If "![Plan](plan.png)" names an existing
    // local file outside the window it becomes "[Plan](plan.png)"; without a fact, or for a remote
    // reply, it becomes "Plan". An empty alt text without a link leaves nothing visible.
    std::string replacement = alt;
    if (!ctx_.remote) {
      const std::optional<FileLinkTarget> t = file_link_target(url, ctx_.base_folder, ctx_.home);
      const FileFact* f = t ? fact_of(ctx_, t->path) : nullptr;
      if (f && f->regular) {
        std::string name = alt;
        if (name.empty()) name = t->path.filename().string();
        if (name.empty()) name = url;
        replacement = "[" + name + "](" + url + ")";
      }
    }
    rewrites_.push_back({span->first, span->second, replacement});
    return !replacement.empty();
  }

  ReplyScanContext& ctx_;
  std::string_view source_;
  SourceOffsets offsets_;
  std::vector<ImageRewrite> rewrites_;
};

}  // namespace

// Compares spellings first, which needs no facts, and then canonical paths, which also match a
// file reached through a symbolic link. It asks `ctx.facts` directly, so paths without a fact are
// not noted as missing here.
bool file_refs_contains(const ReplyScanContext& ctx, const std::vector<fs::path>& list, const fs::path& path,
                        bool components_only) {
  for (const fs::path& p : list)
    if (same_components(p, path)) return true;
  if (components_only || !ctx.facts) return false;
  const FileFact* f = ctx.facts(path);
  if (!f || f->canonical.empty()) return false;
  for (const fs::path& p : list) {
    const FileFact* e = ctx.facts(p);
    if (e && !e->canonical.empty() && e->canonical == f->canonical) return true;
  }
  return false;
}

// False means that the bubble has nothing to show. Files found on the way remain in the context
// even then, so a reply consisting of one image still gets its card.
bool filter_reply_bubble(ReplyScanContext& ctx, std::string& bubble) {
  if (base::trim_unicode_space(bubble).empty() || core::is_pass_reply(bubble)) return false;
  // Text without any of these characters skips the parser.
  if (bubble.find_first_of("<>[&") == std::string::npos) return true;
  GfmTree tree = parse_gfm_tree(bubble);
  if (!tree) return true;
  Scanner scan(ctx, bubble);
  if (!scan.visible(tree.get())) return false;
  std::vector<ImageRewrite>& rewrites = scan.rewrites();
  // Replaced from the back, so that a change of length does not shift the offsets still to be
  // used. The ranges do not nest, since an image's children are not scanned for images.
  std::sort(rewrites.begin(), rewrites.end(), [](const ImageRewrite& a, const ImageRewrite& b) { return a.start > b.start; });
  for (const ImageRewrite& r : rewrites) bubble.replace(r.start, r.end - r.start, r.text);
  // Checked again, because the edits may have left nothing but space.
  return !base::trim_unicode_space(bubble).empty();
}

}  // namespace mirvane::desktop
