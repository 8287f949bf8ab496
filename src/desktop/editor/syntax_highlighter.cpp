#include "desktop/editor/syntax_highlighter.h"

#include "desktop/editor/code_editor.h"
#include "desktop/kit/syntax_grammars.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

#include <tree_sitter/api.h>

#include <string>

namespace mirvane::desktop {

namespace {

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

bool SyntaxHighlighter::has_grammar(std::string_view language) { return syntax_grammar(language) != nullptr; }

SyntaxHighlighter::SyntaxHighlighter(CodeEditor* editor, std::string_view language, BlockingRunner runner)
    : QSyntaxHighlighter(static_cast<QObject*>(editor)),
      editor_(editor),
      grammar_(syntax_grammar(language)),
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
  syntax_style_range(*grammar_, tree_, static_cast<uint32_t>(block.position()), static_cast<uint32_t>(text.size()),
                     [this](int start, int length, const QTextCharFormat& format) { setFormat(start, length, format); });
}

}  // namespace mirvane::desktop
