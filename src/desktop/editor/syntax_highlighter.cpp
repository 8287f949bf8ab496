#include "desktop/editor/syntax_highlighter.h"

#include "desktop/editor/code_editor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

#include <tree_sitter/api.h>

#include <map>
#include <mutex>
#include <string>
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

const std::map<std::string, std::string>& ts_highlight_queries();

struct QueryDelete {
  void operator()(TSQuery* q) const { ts_query_delete(q); }
};

struct Grammar {
  const TSLanguage* language = nullptr;
  std::unique_ptr<TSQuery, QueryDelete> owned;
  TSQuery* query = nullptr;
};

namespace {

TSQuery* query_of(const TSLanguage* language, const std::string& source) {
  uint32_t offset = 0;
  TSQueryError error = TSQueryErrorNone;
  return ts_query_new(language, source.data(), static_cast<uint32_t>(source.size()), &offset, &error);
}

// Built once; immutable afterwards (queries are shared by the cursors of
// every highlighter, which only read them).
const Grammar* grammar_of(std::string_view language) {
  static const std::map<std::string, Grammar, std::less<>>& grammars = *new std::map<std::string, Grammar, std::less<>>([] {
    std::map<std::string, Grammar, std::less<>> out;
    const auto& q = ts_highlight_queries();
    auto file = [&](const char* package, const char* name = "highlights.scm") {
      return q.at(std::string(package) + "/queries/" + name);
    };
    // The first of the query texts (each a list of files joined in order)
    // that the grammar accepts.
    auto add = [&](const char* name, const TSLanguage* lang, const std::vector<std::vector<std::string>>& tries) {
      TSQuery* query = nullptr;
      for (const auto& parts : tries) {
        std::string source;
        for (const auto& part : parts) source += part + "\n";
        if ((query = query_of(lang, source))) break;
      }
      if (!query) return;
      Grammar& g = out[name];
      g.language = lang;
      g.owned.reset(query);
      g.query = query;
    };
    const std::string c = file("tree-sitter-c");
    add("c", tree_sitter_c(), {{c}});
    // C++ extends C, TypeScript JavaScript: their own patterns first.
    const std::string cpp = file("tree-sitter-cpp");
    add("cpp", tree_sitter_cpp(), {{cpp, c}, {cpp}});
    add("rust", tree_sitter_rust(), {{file("tree-sitter-rust")}});
    add("python", tree_sitter_python(), {{file("tree-sitter-python")}});
    const std::string js = file("tree-sitter-javascript");
    const std::string jsx = file("tree-sitter-javascript", "highlights-jsx.scm");
    add("javascript", tree_sitter_javascript(), {{js, jsx}, {js}});
    const std::string ts = file("tree-sitter-typescript");
    add("typescript", tree_sitter_typescript(), {{ts, js}, {ts}});
    add("tsx", tree_sitter_tsx(), {{ts, js, jsx}, {ts, js}, {ts}});
    add("go", tree_sitter_go(), {{file("tree-sitter-go")}});
    add("bash", tree_sitter_bash(), {{file("tree-sitter-bash")}});
    add("json", tree_sitter_json(), {{file("tree-sitter-json")}});
    add("css", tree_sitter_css(), {{file("tree-sitter-css")}});
    add("html", tree_sitter_html(), {{file("tree-sitter-html")}});
    add("java", tree_sitter_java(), {{file("tree-sitter-java")}});
    return out;
  }());
  auto it = grammars.find(language);
  return it == grammars.end() ? nullptr : &it->second;
}

QTextCharFormat format_for(std::string_view capture) {
  QTextCharFormat f;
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

// The document's text as tree-sitter reads it: UTF-16, one unit per
// document position.
struct Utf16Text {
  QString text;
  const char* bytes() const { return reinterpret_cast<const char*>(text.utf16()); }
  uint32_t size() const { return static_cast<uint32_t>(text.size() * 2); }
};

// A tree handed between threads; deleted unless taken.
struct TreeBox {
  TSTree* tree = nullptr;
  ~TreeBox() {
    if (tree) ts_tree_delete(tree);
  }
};

}  // namespace

bool SyntaxHighlighter::has_grammar(std::string_view language) { return grammar_of(language) != nullptr; }

SyntaxHighlighter::SyntaxHighlighter(CodeEditor* editor, std::string_view language, BlockingRunner runner)
    : QSyntaxHighlighter(static_cast<QObject*>(editor)),
      editor_(editor),
      grammar_(grammar_of(language)),
      runner_(std::move(runner)),
      revision_(static_cast<uint64_t>(editor->document()->revision())),
      parser_(ts_parser_new()) {
  ts_parser_set_language(parser_, grammar_->language);
  // Before the highlighter's own handler: the tree is current when it
  // restyles the edited block.
  connect(editor->document(), &QTextDocument::contentsChange, this, &SyntaxHighlighter::text_changed);
  connect(editor->document(), &QTextDocument::contentsChanged, this, [this] { in_edit_ = false; });
  setDocument(editor->document());
  connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { restyle_visible(); });
  start_parse();
}

SyntaxHighlighter::~SyntaxHighlighter() {
  *alive_ = false;
  if (tree_) ts_tree_delete(tree_);
  ts_parser_delete(parser_);
}

void SyntaxHighlighter::start_parse() {
  parsing_ = true;
  const uint64_t revision = revision_;
  auto text = std::make_shared<Utf16Text>(Utf16Text{editor_->document()->toPlainText()});
  const TSLanguage* language = grammar_->language;
  auto box = std::make_shared<TreeBox>();
  // The edited tree as the old one: the parse reuses what did not change.
  auto old = std::make_shared<TreeBox>();
  if (tree_) old->tree = ts_tree_copy(tree_);
  std::weak_ptr<bool> alive = alive_;
  QPointer<SyntaxHighlighter> self = this;
  runner_([text, language, box, old, alive, self, revision] {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    box->tree = ts_parser_parse_string_encoding(parser, old->tree, text->bytes(), text->size(), TSInputEncodingUTF16);
    ts_parser_delete(parser);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [box, alive, self, revision] {
          if (alive.expired() || !self) return;
          self->parsing_ = false;
          // Edited meanwhile: those edits are in the current tree; parse again.
          if (self->revision_ != revision) return self->start_parse();
          if (self->tree_) ts_tree_delete(self->tree_);
          self->tree_ = std::exchange(box->tree, nullptr);
          ++self->generation_;
          self->restyle_visible();
          Q_EMIT self->parse_landed();
        },
        Qt::QueuedConnection);
  });
}

void SyntaxHighlighter::text_changed(int position, int removed, int added) {
  QTextDocument* doc = editor_->document();
  // A restyle reports its blocks as changed too: no edit.
  if (restyling_ || doc->revision() == static_cast<int>(revision_)) return;
  revision_ = static_cast<uint64_t>(doc->revision());
  // The highlighter restyles the edited blocks before the change ends.
  in_edit_ = true;
  if (!tree_ || (removed == 0 && added == 0)) return;
  const QTextBlock start = doc->findBlock(position);
  const QTextBlock end = doc->findBlock(position + added);
  TSInputEdit edit{};
  edit.start_byte = static_cast<uint32_t>(position) * 2;
  edit.old_end_byte = static_cast<uint32_t>(position + removed) * 2;
  edit.new_end_byte = static_cast<uint32_t>(position + added) * 2;
  edit.start_point = {static_cast<uint32_t>(start.blockNumber()), static_cast<uint32_t>(position - start.position()) * 2};
  edit.new_end_point = {static_cast<uint32_t>(end.blockNumber()),
                        static_cast<uint32_t>(position + added - end.position()) * 2};
  // Where the removed text ended is gone with it; rows are not used here.
  edit.old_end_point = edit.new_end_point;
  ts_tree_edit(tree_, &edit);
  // Every block is styled afresh: those in view now (the edited one by the
  // framework's own pass), the others when they come into view.
  ++generation_;
  if (!parsing_) start_parse();
  QMetaObject::invokeMethod(this, [this] { restyle_visible(); }, Qt::QueuedConnection);
}

void SyntaxHighlighter::restyle_visible() {
  if (!tree_) return;
  const auto [first, last] = editor_->visible_blocks();
  QTextDocument* doc = editor_->document();
  editor_->set_restyling(true);
  restyling_ = true;
  for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last; b = b.next())
    if (b.userState() != static_cast<int>(generation_)) rehighlightBlock(b);
  restyling_ = false;
  editor_->set_restyling(false);
  revision_ = static_cast<uint64_t>(doc->revision());
}

void SyntaxHighlighter::highlightBlock(const QString& text) {
  const QTextBlock block = currentBlock();
  const auto [first, last] = editor_->visible_blocks();
  // Only our own restyles and the restyle of an edit style anything: the
  // framework's pass over the whole document (once, after the document is
  // set) would change formats outside both and leaves them as they are.
  if (!restyling_ && !in_edit_) {
    setCurrentBlockState(block.userState());
    return;
  }
  if (!tree_ || block.blockNumber() < first || block.blockNumber() > last) {
    setCurrentBlockState(-1);
    return;
  }
  setCurrentBlockState(static_cast<int>(generation_));
  const auto begin = static_cast<uint32_t>(block.position());
  const auto length = static_cast<uint32_t>(text.size());
  if (length == 0) return;
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_set_byte_range(cursor, begin * 2, (begin + length) * 2);
  // The query runs on the top-level item that holds the block, not on the
  // whole file: a cursor steps over every item before its range.
  const TSNode root = ts_tree_root_node(tree_);
  TSNode scope = ts_node_first_child_for_byte(root, begin * 2);
  if (ts_node_is_null(scope) || ts_node_start_byte(scope) > begin * 2 || ts_node_end_byte(scope) < (begin + length) * 2)
    scope = root;
  ts_query_cursor_exec(cursor, grammar_->query, scope);
  std::vector<bool> taken(length, false);
  TSQueryMatch match;
  uint32_t index = 0;
  while (ts_query_cursor_next_capture(cursor, &match, &index)) {
    const TSQueryCapture& capture = match.captures[index];
    uint32_t name_length = 0;
    const char* name = ts_query_capture_name_for_id(grammar_->query, capture.index, &name_length);
    const QTextCharFormat format = format_for(std::string_view(name, name_length));
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) continue;
    const uint32_t s = std::max(ts_node_start_byte(capture.node) / 2, begin) - begin;
    const uint32_t e = std::min(ts_node_end_byte(capture.node) / 2, begin + length) - begin;
    for (uint32_t i = s; i < e;) {
      if (taken[i]) {
        ++i;
        continue;
      }
      uint32_t j = i;
      while (j < e && !taken[j]) taken[j++] = true;
      setFormat(static_cast<int>(i), static_cast<int>(j - i), format);
      i = j;
    }
  }
  ts_query_cursor_delete(cursor);
}

}  // namespace mirvane::desktop
