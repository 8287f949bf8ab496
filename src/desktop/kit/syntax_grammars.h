// The tree-sitter grammars the desktop highlights with, their highlight
// queries, the colour of each capture, and the styling of one range of a
// parsed text: one mechanism for the editor and for code in replies.
// The grammar table is built once and read-only afterwards (safe to share
// across threads); formats are built on the calling thread.
#pragma once

#include <QTextCharFormat>

#include <cstdint>
#include <functional>
#include <string_view>

struct TSLanguage;
struct TSQuery;
struct TSTree;

namespace mirvane::desktop {

struct SyntaxGrammar {
  const TSLanguage* language = nullptr;
  TSQuery* query = nullptr;
};

// The grammar of `language` ("bash", "c", "cpp", "css", "go", "html",
// "java", "javascript", "json", "python", "rust", "tsx", "typescript"), or
// null for any other name.
const SyntaxGrammar* syntax_grammar(std::string_view language);

// The grammar name of a fenced code block's language label ("C++", "py",
// "sh", "rs", "ts", ... and the grammar names themselves); the label
// lowered as it is for any other.
std::string lowered_fence_language(std::string_view label);

// The format of a highlight capture ("keyword", "string.special", ...);
// no foreground for captures that stay plain.
QTextCharFormat syntax_format(std::string_view capture);

// Calls `style(start, length, format)` for the highlighted runs of the
// text range [begin, begin + length) (UTF-16 positions; the tree was
// parsed from UTF-16 text), the first capture of a character winning.
void syntax_style_range(const SyntaxGrammar& grammar, const TSTree* tree, uint32_t begin, uint32_t length,
                        const std::function<void(int, int, const QTextCharFormat&)>& style);

}  // namespace mirvane::desktop
