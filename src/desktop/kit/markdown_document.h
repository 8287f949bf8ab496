// Reply Markdown (CommonMark with GitHub's tables, strikethrough, autolinks,
// task lists and footnotes) turned into a QTextDocument through a text
// cursor, never through HTML: raw HTML in the source shows as its literal
// text and images show as their links, never fetched.
#pragma once

#include <QTextDocument>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Replaces the document's content with the rendered Markdown. Nesting
// deeper than the cap is flattened into its parent's text.
void fill_markdown_document(QTextDocument& doc, std::string_view markdown);

// Reply Markdown cut at its fenced code blocks that stand on their own
// (not inside a list or quote), in order: runs of Markdown text, and code
// blocks with their code (no final line break) and the first word of their
// info string. Text runs that hold only white space are left out.
struct MarkdownPiece {
  bool code = false;
  std::string text;  // the Markdown of a text run, the code of a block
  std::optional<std::string> language;
  bool operator==(const MarkdownPiece&) const = default;
};
std::vector<MarkdownPiece> markdown_pieces(std::string_view markdown);

// The links and images of reply Markdown in document order; links inside
// a link's text count, an image's own text does not.
struct MarkdownLink {
  bool image = false;
  std::string url;
  bool operator==(const MarkdownLink&) const = default;
};
std::vector<MarkdownLink> markdown_links(std::string_view markdown);

// What a click on a link in rendered text does.
enum class LinkAction { Open, Ask, Refuse };
// http, https and mailto open; data, javascript and about never open; any
// other scheme asks first.
LinkAction link_action(const QUrl& url);

}  // namespace mirvane::desktop
