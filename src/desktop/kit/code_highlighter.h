// Highlighting of a text that does not change (a code block of a reply):
// parsed once, on the UI thread, when the highlighter is made; every block
// styled from that tree. UI thread only.
#pragma once

#include <QSyntaxHighlighter>

#include <string_view>

struct TSTree;

namespace mirvane::desktop {

struct SyntaxGrammar;

class CodeHighlighter : public QSyntaxHighlighter {
 public:
  // Texts longer than this stay plain.
  static constexpr qsizetype kMaxChars = 200'000;

  // Highlights `document` in `language` (a grammar name); without a
  // grammar for it the text stays plain. The document is a parent of the
  // highlighter.
  CodeHighlighter(QTextDocument* document, std::string_view language);
  ~CodeHighlighter() override;

  // True when the text was parsed and is being styled.
  bool highlighting() const { return tree_ != nullptr; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  const SyntaxGrammar* grammar_ = nullptr;
  TSTree* tree_ = nullptr;
};

}  // namespace mirvane::desktop
