#include "desktop/shell/search_palette_view.h"

#include "base/utf8.h"
#include "core/i18n/i18n.h"
#include "core/threads/labels.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/shell/frame_colors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

}  // namespace

// One result row: icon, title, detail or age, key binding.
class SearchRowWidget : public QFrame {
 public:
  SearchRowWidget(size_t row, std::function<void(size_t)> hover, std::function<void(size_t)> click, QWidget* parent)
      : QFrame(parent), row_(row), hover_(std::move(hover)), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_StyledBackground);
  }
  void set_selected(bool on, const QColor& tint) {
    setAutoFillBackground(on);
    QPalette p = palette();
    p.setColor(QPalette::Window, on ? tint : QColor(Qt::transparent));
    setPalette(p);
  }

 protected:
  void mouseMoveEvent(QMouseEvent*) override { hover_(row_); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) click_(row_);
  }

 private:
  size_t row_;
  std::function<void(size_t)> hover_;
  std::function<void(size_t)> click_;
};

SearchPaletteView::SearchPaletteView(SearchPalette palette, SvgRenderCache& icons, QWidget* parent)
    : QFrame(parent), palette_(std::move(palette)), icons_(icons) {
  setObjectName("search-palette");
  set_key_context(this, "SearchPalette");
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* header = new QWidget(this);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(14, 10, 14, 10);
  header_row->setSpacing(8);
  auto* magnifier = new QLabel(header);
  magnifier->setPixmap(frame_icon(icons_, this, "search").pixmap(16, 16));
  header_row->addWidget(magnifier);
  input_ = new QLineEdit(header);
  input_->setObjectName("search-input");
  input_->setFrame(false);
  input_->setPlaceholderText(palette_.command_mode() ? ui_text("Run a command, or search threads and projects\u2026")
                                                     : ui_text("Search projects\u2026"));
  header_row->addWidget(input_, 1);
  root->addWidget(header);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("search-results");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll_);
  list_layout_ = new QVBoxLayout(list_);
  list_layout_->setContentsMargins(6, 6, 6, 6);
  list_layout_->setSpacing(0);
  scroll_->setWidget(list_);
  root->addWidget(scroll_, 1);

  input_->installEventFilter(this);
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    palette_.set_query(text.toStdString());
    rebuild();
  });
  connect(input_, &QLineEdit::returnPressed, this, [this] { confirm(); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // A click or a focus move elsewhere dismisses the palette.
    if (!done_ && isVisible() && (!now || !isAncestorOf(now))) {
      done_ = true;
      Q_EMIT dismissed();
    }
  });
  rebuild();
}

void SearchPaletteView::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const int width = std::max(240, std::min(640, host->width() - 40));
  // The list's height follows the window's: min(0.7 H, 560) less the header.
  const int list_height = std::max(80, static_cast<int>(std::min(0.7 * host->height(), 560.0)) - 41);
  scroll_->setMaximumHeight(list_height);
  const int height = std::min(host->height() - 40, list_height + 48);
  setGeometry((host->width() - width) / 2, 56, width, std::max(100, height));
}

void SearchPaletteView::open() {
  place();
  show();
  raise();
  input_->setFocus(Qt::PopupFocusReason);
}

void SearchPaletteView::rebuild() {
  // Rebuilt on a text change, never from a row's own event: the old rows
  // can go at once.
  for (QWidget* w : children_) delete w;
  children_.clear();
  rows_.clear();
  while (QLayoutItem* item = list_layout_->takeAt(0)) delete item;
  const std::string typed(base::trim_unicode_space(input_->text().toStdString()));
  const std::vector<SearchRow>& rows = palette_.rows();
  if (rows.empty() && !typed.empty()) {
    auto* none = new QLabel(QString::fromStdString(core::i18n_translate_fmt("No matches for \"{query}\".",
                                                                              {{"query", typed}})),
                            list_);
    none->setObjectName("search-no-matches");
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 20, 0, 20);
    children_.push_back(none);
    list_layout_->addWidget(none);
  }
  const QColor muted = frame_color(this, ThemeSlot::MutedText, QPalette::PlaceholderText);
  for (size_t r = 0; r < rows.size(); ++r) {
    const SearchItem& item = palette_.item(rows[r].item);
    if (rows[r].section) {
      auto* heading = new QLabel(ui_text(*rows[r].section), list_);
      heading->setObjectName("search-section");
      heading->setContentsMargins(10, 7, 10, 4);
      QPalette p = heading->palette();
      p.setColor(QPalette::WindowText, muted);
      heading->setPalette(p);
      children_.push_back(heading);
      list_layout_->addWidget(heading);
    }
    auto* row = new SearchRowWidget(
        r,
        [this](size_t at) {
          if (at != palette_.selected() && palette_.select(at)) restyle();
        },
        [this](size_t at) {
          if (palette_.select(at)) confirm();
        },
        list_);
    row->setObjectName(QString("search-row-%1").arg(rows[r].item));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setPixmap(frame_icon(icons_, this, item.icon.empty() ? "message-square" : item.icon).pixmap(16, 16));
    line->addWidget(icon);
    auto* title = new QLabel(item.title.empty() ? ui_text("(untitled)") : QString::fromStdString(item.title), row);
    title->setObjectName("search-row-title");
    line->addWidget(title, 1);
    std::optional<std::string> detail = item.subtitle;
    if (item.agent && item.updated_at > 0) {
      const std::string age = core::format_age_short(static_cast<uint64_t>(item.updated_at));
      detail = detail ? *detail + " \u00b7 " + age : age;
    }
    if (detail) {
      auto* sub = new QLabel(QString::fromStdString(*detail), row);
      sub->setObjectName("search-row-detail");
      QPalette p = sub->palette();
      p.setColor(QPalette::WindowText, muted);
      sub->setPalette(p);
      sub->setMaximumWidth(static_cast<int>(0.38 * std::max(200, width())));
      line->addWidget(sub);
    }
    if (item.action.kind == SearchActionKind::MoreProjects) {
      auto* chevron = new QLabel(row);
      chevron->setPixmap(frame_icon(icons_, this, "chevron-right").pixmap(16, 16));
      line->addWidget(chevron);
    }
    if (item.shortcut) {
      auto* keys = new QLabel(QString::fromStdString(*item.shortcut), row);
      keys->setObjectName("search-row-shortcut");
      line->addWidget(keys);
    }
    children_.push_back(row);
    rows_.push_back(row);
    list_layout_->addWidget(row);
  }
  list_layout_->addStretch(1);
  restyle();
  scroll_->verticalScrollBar()->setValue(0);
}

void SearchPaletteView::restyle() {
  QColor tint = frame_color(this, ThemeSlot::Accent, QPalette::Highlight);
  tint.setAlphaF(0.14f);
  for (size_t r = 0; r < rows_.size(); ++r) rows_[r]->set_selected(r == palette_.selected(), tint);
}

void SearchPaletteView::confirm() {
  const std::optional<SearchAction> action = palette_.confirm();
  if (!action || done_) return;
  done_ = true;
  Q_EMIT confirmed(*action);
}

bool SearchPaletteView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      if (!done_) {
        done_ = true;
        Q_EMIT dismissed();
      }
      return true;
    }
    const char* name = key->key() == Qt::Key_Down ? "down" : key->key() == Qt::Key_Up ? "up" : nullptr;
    if (!name) return false;
    // The arrows move the selection; the field never sees them.
    if (const std::optional<size_t> at = palette_.move_selection(name)) {
      restyle();
      if (*at < children_.size()) scroll_->ensureWidgetVisible(children_[*at], 0, 0);
    }
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
