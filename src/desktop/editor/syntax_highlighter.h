// Syntax highlighting of a code editor on tree-sitter: parses run off the
// UI thread (the text shows plain until the first lands); every edit goes
// to the tree as an edit at once and is parsed again incrementally, from
// the edited tree, in the background (edits made meanwhile start another
// parse when it lands); only the blocks in view are styled, the others when
// they scroll into view. Captures of the grammar's highlight query give the
// colours; the first capture of a character wins. UI thread only.
#pragma once

#include "desktop/service/blocking_job.h"

#include <QSyntaxHighlighter>

#include <memory>
#include <string_view>

struct TSParser;
struct TSTree;

namespace mirvane::desktop {

class CodeEditor;
struct SyntaxGrammar;

class SyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  // Whether `language` (a language_for_file_name name) has a grammar.
  static bool has_grammar(std::string_view language);

  // Highlights `editor`'s document in `language` (which must have a
  // grammar); the first parse runs through `runner`.
  SyntaxHighlighter(CodeEditor* editor, std::string_view language, BlockingRunner runner);
  ~SyntaxHighlighter() override;

  // True once a parse tree is in place.
  bool parsed() const { return tree_ != nullptr; }

 Q_SIGNALS:
  void parse_landed();

 protected:
  void highlightBlock(const QString& text) override;

 private:
  // Parses the text off the UI thread, from the current tree when there is one.
  void start_parse();
  void text_changed(int position, int removed, int added);
  void restyle_visible();

  CodeEditor* editor_;
  const SyntaxGrammar* grammar_;
  BlockingRunner runner_;
  uint64_t revision_ = 0;  // the document's, as last parsed or edited
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
  bool parsing_ = false;
  // Blocks styled since the last edit or parse carry it as their state.
  uint64_t generation_ = 1;
  bool restyling_ = false;
  bool in_edit_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
