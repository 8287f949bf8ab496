// The row of a turn's documents: one file card each, or their group card.

#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/click_frame.h"
#include "platform/home_dir.h"

#include "core/model/i18n/i18n.h"
#include "desktop/conversation/file_cards.h"
#include "desktop/conversation/reveal_file.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/kit/kit_icons.h"
#include "core/model/paths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* ConversationView::make_documents(size_t anchor, const std::vector<std::filesystem::path>& documents,
                                          QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (documents.size() <= 2) {
    for (size_t k = 0; k < documents.size(); ++k) row->addWidget(make_file_card(documents[k], anchor * 64 + k, w));
    row->addStretch();
    return w;
  }
  std::optional<std::filesystem::path> home;
  if (!remote_) {
    if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  }
  const FileGroupCard group = file_group_card(documents, tool_root(), home);
  const QString folder = QString::fromStdString(group.folder.string());
  const QString device = q(machine_.value_or(""));
  const QColor text = palette().color(QPalette::Text);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card([this, folder, device] { Q_EMIT open_folder(folder, device); },
                              id("turn-file-card", anchor * 64), 360,
                              kit_icon_pixmap(renders(), "folder-open", text, 16, devicePixelRatioF()), q(group.title),
                              id("turn-file-card-title", anchor * 64), q(group.folder_text),
                              id("turn-file-card-folder", anchor * 64), w, line);
  auto* chevron = new QLabel(card);
  chevron->setPixmap(kit_icon_pixmap(renders(), "chevron-right", muted, 16, devicePixelRatioF()));
  line->addWidget(chevron);
  row->addWidget(card);
  row->addStretch();
  return w;
}

QWidget* ConversationView::make_file_card(const std::filesystem::path& path, size_t n, QWidget* parent) {
  const QString file = QString::fromStdString(path.string());
  const QString device = q(machine_.value_or(""));
  const QColor text = palette().color(QPalette::Text);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  // Only a file of this computer shows its size; a stat never blocks.
  std::optional<uint64_t> size;
  if (!remote_) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!ec) size = static_cast<uint64_t>(bytes);
  }
  const std::string name = path.filename().empty() ? path.string() : path.filename().string();
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card([this, file, device] { Q_EMIT open_file(file, device); }, id("turn-file-card", n), 320,
                              kit_icon_pixmap(renders(), file_kind_icon(file_kind_of(path)), text, 16,
                                              devicePixelRatioF()),
                              q(name), id("turn-file-card-name", n), q(file_card_subtitle(path, size, tool_root())),
                              id("turn-file-card-subtitle", n), parent, line);
  if (!remote_) {
    auto* reveal = new QToolButton(card);
    reveal->setObjectName(id("file-card-reveal", n));
    reveal->setAutoRaise(true);
    take_keys(reveal);
    reveal->setIcon(icon("folder-open", muted));
    reveal->setToolTip(q(core::i18n_translate("Reveal in File Manager")));
    connect(reveal, &QToolButton::clicked, this, [file] { reveal_file(file); });
    line->addWidget(reveal);
  }
  return card;
}

}  // namespace mirvane::desktop
