/*
 * Turns messages into short plain text for a list row. group_last_message_preview goes from the
 * newest message back until one gives some text or has images, and hands ordinary text to
 * markdown_preview_text. That trims and limits the source, parses it into a cmark tree and lets
 * plain_text and children call each other down the tree, appending to one string. Separators are
 * added loosely on the way, and collapse_space tidies them at the end.
 */
#include "desktop/bots/message_preview.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/gfm_tree.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_text.h"

#include <re2/re2.h>

#include <cstring>

namespace mirvane::desktop {

namespace {

constexpr std::size_t kPreviewChars = 120;
// These two limits bound what is parsed, whereas the one above bounds what is shown.
constexpr std::size_t kSourceSoftChars = 512;
constexpr std::size_t kSourceHardChars = 1024;

// Compiled on first use, read-only afterwards and shared by every thread.
const RE2& bold_pattern() {
  // The pattern is allocated once and never freed, so no thread can meet a destroyed object at
  // exit. The inner text may not contain a star, which leaves "**x*y**" as it is.
  static const auto& re = *new RE2(R"(\*\*([^\s*\r\n](?:[^*\r\n]*[^\s*\r\n])?)\*\*)");
  return re;
}
const RE2& strike_pattern() {
  static const auto& re = *new RE2(R"(~~([^\s~\r\n](?:[^~\r\n]*[^\s~\r\n])?)~~)");
  return re;
}

std::string image_marker() { return "[" + core::i18n_translate_owned("Image") + "]"; }

bool ends_in_space(const std::string& s) {
  if (s.empty()) return false;
  // Steps back over continuation bytes to the first byte of the last character, so a white-space
  // character of several bytes is recognised too.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  char32_t c = 0;
  base::utf8_decode_at(s, i, c);
  return base::is_unicode_space(c);
}

void append_separator(std::string& out) {
  if (!out.empty() && !ends_in_space(out)) out.push_back(' ');
}

// Every run of white space one space, none at either end.
std::string collapse_space(std::string_view s) {
  std::string out;
  // Remembers white space seen after some output. The space is written when the next visible
  // character comes, so a trailing run leaves nothing: " a  b " becomes "a b".
  bool gap = false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = base::utf8_decode_at(s, i, c);
    if (base::is_unicode_space(c)) {
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

// The first `limit` characters.
std::string cut_chars(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < limit; ++n) {
    char32_t c = 0;
    i += base::utf8_decode_at(s, i, c);
  }
  return std::string(s.substr(0, i));
}

// At most 1024 characters; a line feed after the first 512 ends it early.
std::string_view limit_source(std::string_view s) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size(); ++n) {
    // The hard limit cuts even in the middle of a line: 2000 characters without a line feed give
    // 1024.
    if (n >= kSourceHardChars) break;
    // With 599 characters, a line feed and more text, the source ends at 599; a line feed at 100
    // would be passed over.
    if (n >= kSourceSoftChars && s[i] == '\n') break;
    char32_t c = 0;
    i += base::utf8_decode_at(s, i, c);
  }
  return s.substr(0, i);
}

std::string_view type_string(cmark_node* n) {
  const char* t = cmark_node_get_type_string(n);
  return t ? std::string_view(t) : std::string_view();
}

// Tells which children join their neighbours without a space. HTML blocks count as inline because
// plain_text sets their separators itself. Strikethrough comes from a cmark extension, so it is
// known by its type's name.
bool is_inline(cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
      return true;
    default:
      return type_string(n) == "strikethrough";
  }
}

std::string literal(cmark_node* n) {
  const char* l = cmark_node_get_literal(n);
  return l ? std::string(l) : std::string();
}

// The plain text of an image's description.
void alt_text(cmark_node* n, std::string& out) {
  // Emphasis or links inside the description are entered for their text, so their markers do not
  // show.
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    const cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) out += literal(c);
    else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) out.push_back(' ');
    else alt_text(c, out);
  }
}

// Tags dropped; each "<" leaves a separator.
std::string strip_tags(std::string_view html) {
  std::string out;
  // A ">" outside a tag is kept as text, and a "<" that is never closed drops the rest.
  bool in_tag = false;
  for (char ch : html) {
    if (in_tag) {
      if (ch == '>') in_tag = false;
    } else if (ch == '<') {
      in_tag = true;
      append_separator(out);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Declared ahead because children and plain_text call each other.
void plain_text(cmark_node* n, std::string& out);

void children(cmark_node* n, std::string& out, bool separated) {
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    // Blocks are set apart on both sides, while inline nodes are joined directly; otherwise
    // "注意**重要**事项" would gain spaces around the bold word.
    const bool apart = separated && !is_inline(c);
    if (apart) append_separator(out);
    plain_text(c, out);
    if (apart) append_separator(out);
  }
}

void plain_text(cmark_node* n, std::string& out) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_PARAGRAPH:
      return children(n, out, true);
    case CMARK_NODE_LIST: {
      const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
      int number = ordered ? cmark_node_get_list_start(n) : 0;
      for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
        // Each item is built in its own string, so that an empty one can be dropped before a
        // number is written for it.
        std::string own;
        plain_text(item, own);
        const std::string_view text = base::trim_unicode_space(own);
        if (text.empty()) continue;
        append_separator(out);
        // The number rises for shown items alone: "1. x", an empty "2." and "3. z" give "1. x 2.
        // z". Counting begins at the list's own start, so a list from 3 keeps its 3.
        if (ordered) out += std::to_string(number++) + ". ";
        out.append(text);
        append_separator(out);
      }
      return;
    }
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
      return children(n, out, false);
    case CMARK_NODE_TEXT:
      // Markers that the parser left as literal text are removed here. Code nodes skip this step,
      // so stars in code stay.
      out += strip_emphasis_markers(literal(n));
      return;
    case CMARK_NODE_CODE:
      out += literal(n);
      return;
    case CMARK_NODE_CODE_BLOCK:
      append_separator(out);
      out += literal(n);
      append_separator(out);
      return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      append_separator(out);
      return;
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK: {
      const std::string html = literal(n);
      const std::string_view lead = base::trim_unicode_space(html);
      if (base::ascii_lower(lead.substr(0, 3)) == "<br") return append_separator(out);
      // An inline node holds just its tag, so nothing is left and no space is added: "<b>bold</b>"
      // stays one word. An HTML block keeps the text between its tags.
      const std::string stripped = strip_tags(html);
      const std::string_view kept = base::trim_unicode_space(stripped);
      if (kept.empty()) return;
      append_separator(out);
      out.append(kept);
      append_separator(out);
      return;
    }
    case CMARK_NODE_IMAGE: {
      std::string alt;
      alt_text(n, alt);
      const std::string_view trimmed = base::trim_unicode_space(alt);
      // A description flows into the sentence like other text; the marker that replaces a missing
      // one is set apart by spaces.
      if (!trimmed.empty()) {
        out.append(trimmed);
      } else {
        append_separator(out);
        out += image_marker();
        append_separator(out);
      }
      return;
    }
    default: {
      const std::string_view kind = type_string(n);
      if (kind == "strikethrough") return children(n, out, false);
      // Cells and rows count as blocks, so a table of two rows reads "a b 1 2".
      if (kind == "table" || kind == "table_row" || kind == "table_header" || kind == "table_cell")
        return children(n, out, true);
      return;  // thematic breaks, footnote definitions
    }
  }
}

}  // namespace

std::string strip_emphasis_markers(std::string_view text) {
  std::string s(text);
  // The plain search spares texts without the marker a regular expression run.
  if (s.find("**") != std::string::npos) RE2::GlobalReplace(&s, bold_pattern(), "\\1");
  if (s.find("~~") != std::string::npos) RE2::GlobalReplace(&s, strike_pattern(), "\\1");
  return s;
}

std::string markdown_preview_text(std::string_view markdown) {
  const std::string_view trimmed = base::trim_unicode_space(markdown);
  if (trimmed.empty()) return {};
  // Trimming comes first so that leading blanks do not use up the limit, and limiting comes before
  // the parse so that a very long message costs no more than a medium one.
  const ShapedText fixed = fix_cjk_bold_labels(limit_source(trimmed));
  std::string out;
  // Without a tree the source itself is used, with just the emphasis markers taken out.
  if (GfmTree root = parse_gfm_tree(fixed.str())) plain_text(root.get(), out);
  else out = strip_emphasis_markers(fixed.str());
  return collapse_space(out);
}

std::optional<std::string> group_last_message_preview(const std::vector<core::GroupMessage>& messages,
                                                      const std::vector<core::Bot>& bots, bool senders) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const core::GroupMessage& m = *it;
    // A bot turn whose reply has not arrived yet.
    if (m.from && m.text.empty() && m.direct_messages.empty() && m.work && m.work->start < m.work->end) continue;
    // An error's text is not read as Markdown, so stars or brackets in it stay visible.
    std::string preview = m.error ? collapse_space(turn_status_text(m.text))
                                  : markdown_preview_text(reply_bubbles(m.text).str());
    if (preview.empty()) {
      // Text that flattens to nothing, such as a lone control tag, falls back to the image marker,
      // or to the next older message when there are no images.
      if (m.images.empty()) continue;
      preview = image_marker();
    }
    // A message without `from` is the user's and gets no prefix; neither does a sender that is not
    // found in `bots`.
    if (senders && m.from && !bots.empty()) {
      for (const core::Bot& b : bots) {
        if (b.id != *m.from) continue;
        preview = b.name + ": " + preview;
        break;
      }
    }
    // The cut comes after the prefix, so "Ada: " uses five of the 120 characters.
    return cut_chars(preview, kPreviewChars);
  }
  return std::nullopt;
}

}  // namespace mirvane::desktop
