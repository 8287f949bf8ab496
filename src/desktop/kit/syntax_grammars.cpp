/*
 * Builds a table from language names to tree-sitter grammars with their compiled highlight
 * queries, and runs a query over part of a parsed text. The first call of syntax_grammar builds
 * the table; lowered_fence_language turns a code block's label into a name to look up there.
 * syntax_style_range takes a grammar and a tree, and turns each capture's name into a format
 * through syntax_format. Callers count in UTF-16 units while tree-sitter counts in bytes, two to a
 * unit, so positions are doubled on the way in and halved on the way out.
 */
#include "desktop/kit/syntax_grammars.h"

#include "base/unicode_case.h"

#include <tree_sitter/api.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_java();
}

namespace mirvane::desktop {

// The query texts by path, such as "tree-sitter-c/queries/highlights.scm".
const std::map<std::string, std::string>& ts_highlight_queries();

namespace {

struct QueryDelete {
  void operator()(TSQuery* q) const { ts_query_delete(q); }
};

// grammar.query points to the very query that `owned` frees, so the two are set together and the
// pointer must not outlive this struct.
struct OwnedGrammar {
  SyntaxGrammar grammar;
  std::unique_ptr<TSQuery, QueryDelete> owned;
};

// Gives null when the text does not compile for this language, for example because it names a node
// type the grammar lacks. The error's place and kind are dropped, since the caller only moves on
// to its next try.
TSQuery* query_of(const TSLanguage* language, const std::string& source) {
  uint32_t offset = 0;
  TSQueryError error = TSQueryErrorNone;
  return ts_query_new(language, source.data(), static_cast<uint32_t>(source.size()), &offset, &error);
}

// The transparent std::less<> lets the table be searched with a string_view without making a
// string.
std::map<std::string, OwnedGrammar, std::less<>> build_grammars() {
  std::map<std::string, OwnedGrammar, std::less<>> out;
  const auto& q = ts_highlight_queries();
  auto file = [&](const char* package, const char* name = "highlights.scm") {
    // A path that is not in the table makes at() throw, so a wrong package or file name shows at
    // the first lookup.
    return q.at(std::string(package) + "/queries/" + name);
  };
  // The first of the query texts (each a list of files joined in order)
  // that the grammar accepts.
  auto add = [&](const char* name, const TSLanguage* lang, const std::vector<std::vector<std::string>>& tries) {
    TSQuery* query = nullptr;
    for (const auto& parts : tries) {
      std::string source;
      // The line break keeps the last line of one file, perhaps a comment, from swallowing the
      // first line of the next.
      for (const auto& part : parts) source += part + "\n";
      if ((query = query_of(lang, source))) break;
    }
    // A language with no usable query gets no entry, and syntax_grammar then returns null for it.
    if (!query) return;
    OwnedGrammar& g = out[name];
    g.grammar.language = lang;
    g.owned.reset(query);
    g.grammar.query = query;
  };
  const std::string c = file("tree-sitter-c");
  add("c", tree_sitter_c(), {{c}});
  // C++ extends C, TypeScript JavaScript: their own patterns first.
  const std::string cpp = file("tree-sitter-cpp");
  // If the C patterns do not fit the C++ grammar, the C++ ones are used alone.
  add("cpp", tree_sitter_cpp(), {{cpp, c}, {cpp}});
  add("rust", tree_sitter_rust(), {{file("tree-sitter-rust")}});
  add("python", tree_sitter_python(), {{file("tree-sitter-python")}});
  const std::string js = file("tree-sitter-javascript");
  const std::string jsx = file("tree-sitter-javascript", "highlights-jsx.scm");
  add("javascript", tree_sitter_javascript(), {{js, jsx}, {js}});
  const std::string ts = file("tree-sitter-typescript");
  add("typescript", tree_sitter_typescript(), {{ts, js}, {ts}});
  // The fullest set is tried first, then the one without the JSX patterns, then TypeScript's own.
  add("tsx", tree_sitter_tsx(), {{ts, js, jsx}, {ts, js}, {ts}});
  add("go", tree_sitter_go(), {{file("tree-sitter-go")}});
  add("bash", tree_sitter_bash(), {{file("tree-sitter-bash")}});
  add("json", tree_sitter_json(), {{file("tree-sitter-json")}});
  add("css", tree_sitter_css(), {{file("tree-sitter-css")}});
  add("html", tree_sitter_html(), {{file("tree-sitter-html")}});
  add("java", tree_sitter_java(), {{file("tree-sitter-java")}});
  return out;
}

using Alias = std::pair<std::string_view, std::string_view>;
// The aliases must be in lower case, as they are compared with a label already lowered. The count
// must match the list: with fewer entries the rest would be empty aliases, which an empty label
// would match.
constexpr std::array<Alias, 24> kFenceAliases = {{
    {"c++", "cpp"},     {"cc", "cpp"},          {"cxx", "cpp"},        {"hpp", "cpp"},
    {"h", "c"},         {"rs", "rust"},         {"py", "python"},      {"python3", "python"},
    {"js", "javascript"}, {"jsx", "javascript"}, {"mjs", "javascript"}, {"node", "javascript"},
    {"ts", "typescript"}, {"golang", "go"},     {"sh", "bash"},        {"shell", "bash"},
    {"zsh", "bash"},    {"console", "bash"},    {"shellsession", "bash"}, {"jsonc", "json"},
    {"scss", "css"},    {"xml", "html"},        {"svg", "html"},       {"htm", "html"},
}};

}  // namespace

const SyntaxGrammar* syntax_grammar(std::string_view language) {
  // The map is never destroyed, so the pointers handed out stay valid to the end of the process,
  // even for threads still running at exit. C++ makes the first call build it once, with other
  // threads waiting.
  static const auto& grammars = *new std::map<std::string, OwnedGrammar, std::less<>>(build_grammars());
  auto it = grammars.find(language);
  return it == grammars.end() ? nullptr : &it->second.grammar;
}

// "C++" is lowered to "c++" and becomes "cpp"; "Rust" is lowered to "rust", which is no alias, and
// is returned so. The result may still name no grammar.
std::string lowered_fence_language(std::string_view label) {
  std::string lowered = base::unicode_lower(label);
  for (const auto& [alias, name] : kFenceAliases)
    if (alias == lowered) return std::string(name);
  return lowered;
}

QTextCharFormat syntax_format(std::string_view capture) {
  QTextCharFormat f;
  // Only the part before the first dot decides, so "string.special" is coloured as "string".
  // Without a dot, find gives npos and the whole name is taken.
  const std::string_view head = capture.substr(0, capture.find('.'));
  if (head == "keyword" || head == "conditional" || head == "repeat" || head == "include")
    f.setForeground(QColor(0xa6, 0x26, 0xa4));
  else if (head == "string" || head == "character" || head == "escape")
    f.setForeground(QColor(0x50, 0xa1, 0x4f));
  else if (head == "comment") {
    f.setForeground(QColor(0x8a, 0x8f, 0x98));
    f.setFontItalic(true);
  } else if (head == "number" || head == "constant" || head == "boolean" || head == "float")
    f.setForeground(QColor(0xc1, 0x84, 0x01));
  else if (head == "function" || head == "method" || head == "constructor")
    f.setForeground(QColor(0x40, 0x78, 0xf2));
  else if (head == "type")
    f.setForeground(QColor(0xb7, 0x6b, 0x01));
  else if (head == "property" || head == "field" || head == "attribute" || head == "label")
    f.setForeground(QColor(0xe4, 0x56, 0x49));
  return f;
}

void syntax_style_range(const SyntaxGrammar& grammar, const TSTree* tree, uint32_t begin, uint32_t length,
                        const std::function<void(int, int, const QTextCharFormat&)>& style) {
  if (length == 0) return;
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_set_byte_range(cursor, begin * 2, (begin + length) * 2);
  // The query runs on the top-level item that holds the range, not on the
  // whole text: a cursor steps over every item before its range.
  const TSNode root = ts_tree_root_node(tree);
  // This is the first item that reaches past the range's first byte. It will not do if it starts
  // after that byte or ends before the range does, as when the range spans two items; the root is
  // then searched instead.
  TSNode scope = ts_node_first_child_for_byte(root, begin * 2);
  if (ts_node_is_null(scope) || ts_node_start_byte(scope) > begin * 2 || ts_node_end_byte(scope) < (begin + length) * 2)
    scope = root;
  ts_query_cursor_exec(cursor, grammar.query, scope);
  // One flag for each UTF-16 unit of the range, set once a capture has coloured it.
  std::vector<bool> taken(length, false);
  TSQueryMatch match;
  uint32_t index = 0;
  while (ts_query_cursor_next_capture(cursor, &match, &index)) {
    const TSQueryCapture& capture = match.captures[index];
    uint32_t name_length = 0;
    const char* name = ts_query_capture_name_for_id(grammar.query, capture.index, &name_length);
    const QTextCharFormat format = syntax_format(std::string_view(name, name_length));
    // Skipped before any unit is marked, so a capture without a colour leaves its characters free
    // for a later one.
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) continue;
    // Clips the capture to the range and counts from its start. With begin 10 and length 5, a node
    // at bytes 16 to 26 covers units 8 to 13, which gives s = 0 and e = 3.
    const uint32_t s = std::max(ts_node_start_byte(capture.node) / 2, begin) - begin;
    const uint32_t e = std::min(ts_node_end_byte(capture.node) / 2, begin + length) - begin;
    for (uint32_t i = s; i < e;) {
      if (taken[i]) {
        ++i;
        continue;
      }
      // Gathers the longest free run from here, so a capture is split around what is already
      // coloured. If unit 2 is taken, a capture over 0 to 5 gives two calls: start 0 with length
      // 2, and start 3 with length 2.
      uint32_t j = i;
      while (j < e && !taken[j]) taken[j++] = true;
      // The start is relative to `begin`, not to the whole text.
      style(static_cast<int>(i), static_cast<int>(j - i), format);
      i = j;
    }
  }
  ts_query_cursor_delete(cursor);
}

}  // namespace mirvane::desktop
