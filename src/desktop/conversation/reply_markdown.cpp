/*
 * Builds the widget tree for a reply's Markdown. Hidden direction controls become visible text
 * first, then the text is split into pieces. With no code piece the result is a single text view;
 * otherwise it is a column that holds text views and code blocks in the order of the pieces.
 * Theme, caches and block states come from the caller through `look`, and link clicks go to the
 * caller's function.
 */
#include "desktop/conversation/reply_markdown.h"

#include "base/visible_text.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/kit/markdown_document.h"

#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

MarkdownText* text_view(std::string_view markdown, const std::function<void(const QString&)>& on_link,
                        QWidget* parent) {
  auto* md = new MarkdownText(markdown, parent);
  md->on_link = [on_link](const QString& link) { on_link(link); };
  return md;
}

}  // namespace

QWidget* reply_markdown(std::string_view markdown_in, const QString& element_id, std::string_view key_name,
                        const ReplyMarkdownLook& look,
                        const std::function<void(const QString&)>& on_link, QWidget* parent) {
  // A bidirectional control in an agent's text (an override that makes a
  // command read as a comment) shows as its escape, in prose and code.
  const std::string shown = base::visible_bidi(markdown_in);
  // A view into `shown`, which therefore has to stay alive while the pieces are read below.
  const std::string_view markdown = shown;
  const std::vector<MarkdownPiece> pieces = markdown_pieces(markdown);
  const bool has_code = std::any_of(pieces.begin(), pieces.end(), [](const MarkdownPiece& p) { return p.code; });
  if (!has_code) {
    MarkdownText* md = text_view(markdown, on_link, parent);
    md->setObjectName(element_id);
    return md;
  }
  auto* w = new QWidget(parent);
  w->setObjectName(element_id);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const uint64_t view_key = code_block_view_key(key_name);
  // Counts code pieces alone: text, code, text, code gives the blocks positions 0 and 1, whatever
  // prose stands between them.
  uint64_t block = 0;
  for (const MarkdownPiece& piece : pieces) {
    if (!piece.code) {
      col->addWidget(text_view(piece.text, on_link, w));
      continue;
    }
    const CodeBlockRecord record =
        code_block_record(block++, piece.language ? std::optional<std::string_view>(*piece.language) : std::nullopt,
                          piece.text);
    QWidget* block_widget = code_block_renderer(*look.renders, *look.theme, view_key, record, *look.states, w);
    // A widget of another type is added as it is, without a picture ground.
    if (auto* code = qobject_cast<CodeBlockWidget*>(block_widget); code && look.ground)
      code->set_picture_ground(look.ground);
    col->addWidget(block_widget);
  }
  return w;
}

}  // namespace mirvane::desktop
