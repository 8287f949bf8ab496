/*
 * Colours a document from a tree-sitter tree that the constructor builds once; highlightBlock()
 * then styles each block from it without parsing again. The tree's offsets fit only the text that
 * was parsed.
 */
#include "desktop/kit/code_highlighter.h"

#include "desktop/kit/syntax_grammars.h"

#include <QTextBlock>
#include <QTextDocument>

#include <tree_sitter/api.h>

namespace mirvane::desktop {

// The cast picks the base constructor that merely sets a parent, so nothing is attached until
// setDocument() below, when the tree is ready.
CodeHighlighter::CodeHighlighter(QTextDocument* document, std::string_view language)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), grammar_(syntax_grammar(language)) {
  const QString text = document->toPlainText();
  if (grammar_ && text.size() <= kMaxChars) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar_->language);
    // The length is in bytes, two per UTF-16 unit: "fn" is passed as 4.
    tree_ = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(text.utf16()),
                                            static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16);
    ts_parser_delete(parser);
  }
  setDocument(document);
  // At once, not at the next turn of the event loop: the block is drawn
  // highlighted from its first frame.
  rehighlight();
}

CodeHighlighter::~CodeHighlighter() {
  if (tree_) ts_tree_delete(tree_);
}

void CodeHighlighter::highlightBlock(const QString& text) {
  if (!tree_) return;
  // The block's position places it within the whole parsed text, while setFormat() counts from the
  // block's own start.
  syntax_style_range(*grammar_, tree_, static_cast<uint32_t>(currentBlock().position()),
                     static_cast<uint32_t>(text.size()),
                     [this](int start, int length, const QTextCharFormat& format) { setFormat(start, length, format); });
}

}  // namespace mirvane::desktop
