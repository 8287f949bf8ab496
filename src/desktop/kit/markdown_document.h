// Reply Markdown (CommonMark with GitHub's tables, strikethrough, autolinks,
// task lists and footnotes) turned into a QTextDocument through a text
// cursor, never through HTML: raw HTML in the source shows as its literal
// text and images show as their links, never fetched.
#pragma once

#include <QTextDocument>
#include <QUrl>

#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Replaces the document's content with the rendered Markdown. Nesting
// deeper than the cap is flattened into its parent's text.
void fill_markdown_document(QTextDocument& doc, std::string_view markdown);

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
