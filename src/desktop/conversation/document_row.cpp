/*
 * Builds the widgets that show a turn's documents and opens a file or folder through the callbacks
 * in RowBuild when one is clicked. document_row chooses the form: a column of buttons, one or two
 * file cards, or a single card for the whole group. The texts come from file_cards and the card
 * frames from the transcript's shared widgets. Click handlers hold copies of the path, device and
 * callback, so they work after the RowBuild is gone.
 */
#include "desktop/conversation/document_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "platform/home_dir.h"

#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/file_cards.h"
#include "desktop/conversation/reveal_file.h"
#include "desktop/conversation/turn_files.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <system_error>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// Gives each document a button in a column, however many there are; this style has no group card.
// With the name "doc" and anchor 7, the second button is called "doc-7-1".
QWidget* document_buttons(const RowBuild& b, size_t anchor, const std::vector<std::filesystem::path>& documents,
                          const DocumentRowLook& look, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  const QString device = b.device;
  const QColor muted = b.view->palette().color(QPalette::PlaceholderText);
  const std::string prefix = std::string(look.name) + "-" + std::to_string(anchor) + "-";
  for (size_t k = 0; k < documents.size(); ++k) {
    const std::filesystem::path& path = documents[k];
    auto* card = new QToolButton(w);
    card->setObjectName(q(prefix + std::to_string(k)));
    if (look.max_width > 0) card->setMaximumWidth(look.max_width);
    card->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Without a size callback, or when it knows no size, the subtitle falls back to the file's
    // folder relative to `b.folder`.
    const std::string subtitle = file_card_subtitle(path, look.size ? look.size(path) : std::nullopt, b.folder);
    // The line break puts the subtitle under the name inside one button text.
    card->setText(q(file_name_label_text(path)) + QStringLiteral("\n") + q(subtitle));
    card->setToolTip(q(path.string()));
    // Renders are optional here: without them the button has text only. The card style uses them
    // unchecked, so there they must be set.
    if (b.renders)
      card->setIcon(QIcon(kit_icon_pixmap(*b.renders, file_kind_icon(file_kind_of(path)), muted, 18,
                                          b.view->devicePixelRatioF())));
    if (b.take_keys) b.take_keys(card);
    QObject::connect(card, &QToolButton::clicked, card,
                     [open = b.open_file, file = QString::fromStdString(path.string()), device] {
                       if (open) open(file, device);
                     });
    col->addWidget(card);
  }
  return w;
}

}  // namespace

// An empty list in the card style gives a row with nothing but the stretch. The 64 numbers between
// two anchors keep card names apart: anchor 3 gives 192 and 193, anchor 4 starts at 256.
QWidget* document_row(const RowBuild& b, size_t anchor, const std::vector<std::filesystem::path>& documents,
                      QWidget* parent, const DocumentRowLook& look) {
  if (look.style == DocumentRowLook::Style::Buttons) return document_buttons(b, anchor, documents, look, parent);
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (documents.size() <= 2) {
    for (size_t k = 0; k < documents.size(); ++k) row->addWidget(file_card_row(b, documents[k], anchor * 64 + k, w));
    // The stretch takes the spare width, which keeps the cards at the left.
    row->addStretch();
    return w;
  }
  // The home folder is looked up only for this computer, as a remote path must not be shortened
  // against the local home. If the lookup fails it stays empty and the text falls back to the full
  // path.
  std::optional<std::filesystem::path> home;
  if (!b.remote) {
    if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  }
  const FileGroupCard group = file_group_card(documents, b.folder, home);
  const QString folder = QString::fromStdString(group.folder.string());
  const QString device = b.device;
  const QPalette& palette = b.view->palette();
  const QColor text = palette.color(QPalette::Text);
  const QColor muted = palette.color(QPalette::PlaceholderText);
  const qreal ratio = b.view->devicePixelRatioF();
  // Set by file_card to the card's inner layout, so that the chevron can be added behind the
  // texts.
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card(
      [open = b.open_folder, folder, device] {
        // Opens the shared folder on the thread's device, not any one of the documents.
        if (open) open(folder, device);
      },
      id("turn-file-card", anchor * 64), 360, kit_icon_pixmap(*b.renders, "folder-open", text, 16, ratio),
      q(group.title), id("turn-file-card-title", anchor * 64), q(group.folder_text),
      id("turn-file-card-folder", anchor * 64), w, line);
  auto* chevron = new QLabel(card);
  chevron->setPixmap(kit_icon_pixmap(*b.renders, "chevron-right", muted, 16, ratio));
  line->addWidget(chevron);
  row->addWidget(card);
  row->addStretch();
  return w;
}

// Also used by document_row for each single card, so `n` must be unique among the cards shown
// together. Needs `b.renders` to be set.
QWidget* file_card_row(const RowBuild& b, const std::filesystem::path& path, size_t n, QWidget* parent) {
  const QString file = QString::fromStdString(path.string());
  const QString device = b.device;
  const QPalette& palette = b.view->palette();
  const QColor text = palette.color(QPalette::Text);
  const QColor muted = palette.color(QPalette::PlaceholderText);
  // Only a file of this computer shows its size; a stat never blocks.
  std::optional<uint64_t> size;
  if (!b.remote) {
    std::error_code ec;
    // The overload with an error code does not throw when the file is gone. The size then stays
    // empty and the subtitle shows the folder instead.
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!ec) size = static_cast<uint64_t>(bytes);
  }
  // A path that ends in a separator has no file name, so the whole path stands in and the card is
  // not left without a title.
  const std::string name =
      base::visible_text(path.filename().empty() ? path.string() : path.filename().string());
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card(
      [open = b.open_file, file, device] {
        if (open) open(file, device);
      },
      id("turn-file-card", n), 320,
      kit_icon_pixmap(*b.renders, file_kind_icon(file_kind_of(path)), text, 16, b.view->devicePixelRatioF()), q(name),
      id("turn-file-card-name", n), q(file_card_subtitle(path, size, b.folder)), id("turn-file-card-subtitle", n),
      parent, line);
  // The file manager runs on this computer and could not show a path of another device, so a
  // remote file gets no such button.
  if (!b.remote) {
    auto* reveal = new QToolButton(card);
    reveal->setObjectName(id("file-card-reveal", n));
    reveal->setAutoRaise(true);
    if (b.take_keys) b.take_keys(reveal);
    reveal->setIcon(row_icon(b, "folder-open", muted));
    reveal->setToolTip(q(core::i18n_translate("Reveal in File Manager")));
    QObject::connect(reveal, &QToolButton::clicked, reveal, [file] { reveal_file(file); });
    line->addWidget(reveal);
  }
  return card;
}

}  // namespace mirvane::desktop
