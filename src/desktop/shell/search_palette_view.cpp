/*
 * Shows the palette as a query field over a virtual list and reports the outcome by signal. Typing
 * updates the SearchPalette model; rebuild() then flattens its rows and headings into lines_ and
 * hands the list one key per line, and the list gets its widgets from make_line(). Arrow keys and
 * the pointer change the model's selection, after which restyle() passes fresh keys. Confirming,
 * dismissing and going back share the done_ flag, so at most one of those signals is sent until
 * open() clears it.
 */
#include "desktop/shell/search_palette_view.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/virtual_list.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/style/window_style.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// The search field's row above the list.
constexpr int kHeaderHeight = 41;

QLabel* muted_label(const QString& text, const QColor& muted, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QLabel guesses the format by default, so text that looks like markup would otherwise be
  // rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, muted);
  label->setPalette(p);
  return label;
}

}  // namespace

// The cast drops the fraction: a 701 pixel window gives 490.7, so 490, and search_palette_top()
// then gives (701 - 490) / 2 = 105.
int search_palette_height(int height) { return static_cast<int>(std::min(0.7 * height, 560.0)); }

int search_palette_top(int height) { return (height - search_palette_height(height)) / 2; }

// One result row: icon, title, detail or age, key binding.
class SearchRowWidget : public QFrame {
 public:
  SearchRowWidget(size_t row, std::function<void(size_t)> hover, std::function<void(size_t)> click, QWidget* parent)
      : QFrame(parent), row_(row), hover_(std::move(hover)), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // select the row.
    setMouseTracking(true);
    setAttribute(Qt::WA_StyledBackground);
  }
  // The tint is painted here: a style sheet above the row would hide a
  // palette background.
  void set_selected(bool on, const QColor& tint) {
    // An invalid colour stands for "not selected"; paintEvent() then leaves the background alone.
    tint_ = on ? tint : QColor();
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (tint_.isValid()) QPainter(this).fillRect(rect(), tint_);
    QFrame::paintEvent(event);
  }
  void mouseMoveEvent(QMouseEvent*) override { hover_(row_); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) click_(row_);
  }

 private:
  size_t row_;
  QColor tint_;
  std::function<void(size_t)> hover_;
  std::function<void(size_t)> click_;
};

SearchPaletteView::SearchPaletteView(SearchPalette palette, KitContext& kit, QWidget* parent)
    : QFrame(parent), palette_(std::move(palette)), icons_(kit.renders), agents_(shared_agent_icons(kit)) {
  setObjectName("search-palette");
  set_key_context(this, "SearchPalette");
  setFrameShape(QFrame::StyledPanel);
  // A child widget is transparent by default, and the window's content would show through the
  // palette.
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* header = new QWidget(this);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(14, 10, 14, 10);
  header_row->setSpacing(8);
  back_button_ = new QToolButton(header);
  back_button_->setObjectName("search-back");
  back_button_->setAutoRaise(true);
  // A click on the button leaves the focus in the query field.
  back_button_->setFocusPolicy(Qt::NoFocus);
  back_button_->setFixedSize(28, 28);
  back_button_->setIcon(frame_icon(icons_, this, "arrow-left"));
  back_button_->setToolTip(ui_text("Back"));
  back_button_->hide();
  header_row->addWidget(back_button_);
  connect(back_button_, &QToolButton::clicked, this, [this] {
    if (done_) return;
    done_ = true;
    Q_EMIT back_asked();
  });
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
  // The factory's index refers to lines_, so lines_ has to be filled before the list is reset.
  list_ = new VirtualList([this](size_t line, QWidget* parent) { return make_line(line, parent); }, 600, this);
  list_->setObjectName("search-results");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setContentsMargins(6, 6, 6, 6);
  root->addWidget(list_, 1);

  input_->installEventFilter(this);
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    palette_.set_query(text.toStdString());
    rebuild();
  });
  connect(input_, &QLineEdit::returnPressed, this, [this] { confirm(); });
  // The signal covers the whole application, hence the visibility test. `now` is null when no
  // widget has the focus, for example after a switch to another application, and that dismisses
  // the palette too. Focus on a child of the palette keeps it open.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // A click or a focus move elsewhere dismisses the palette.
    if (!done_ && isVisible() && (!now || !isAncestorOf(now))) {
      done_ = true;
      Q_EMIT dismissed();
    }
  });
  rebuild();
}

// Runs from open(), so the geometry follows the host's size at that moment. A host 900 pixels wide
// gives the full 640 and a left edge of 130; one of 500 gives 460, with 20 on each side.
void SearchPaletteView::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const int width = std::max(240, std::min(640, host->width() - 40));
  const int height = std::max(100, search_palette_height(host->height()));
  // The list gets what the header leaves: a palette 560 high allows it 519.
  list_->setMaximumHeight(std::max(60, height - kHeaderHeight));
  setGeometry((host->width() - width) / 2, search_palette_top(host->height()), width, height);
}

void SearchPaletteView::open() {
  // Cleared before the palette is shown, as a view that has already answered would ignore every
  // later confirm or dismissal.
  done_ = false;
  place();
  show();
  raise();
  input_->setFocus(Qt::PopupFocusReason);
}

// Passing null hides the button again. back_ is a QPointer, so it reads null once the other view
// is destroyed.
void SearchPaletteView::set_back_palette(SearchPaletteView* back) {
  back_ = back;
  back_button_->setVisible(back != nullptr);
}

void SearchPaletteView::rebuild() {
  lines_.clear();
  const std::string typed(base::trim_unicode_space(input_->text().toStdString()));
  const std::vector<SearchRow>& rows = palette_.rows();
  // A blank query without rows leaves the list empty; the message appears only for typed text.
  if (rows.empty() && !typed.empty()) lines_.push_back(Line{Line::Kind::NoMatches, 0});
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].section) lines_.push_back(Line{Line::Kind::Heading, r});
    lines_.push_back(Line{Line::Kind::Row, r});
  }
  // Must come before line_keys(), which mixes it into each key.
  ++generation_;
  list_->set_following(false);
  list_->reset(line_keys());
  list_->scroll_to_row(0);
}

std::vector<uint64_t> SearchPaletteView::line_keys() const {
  std::vector<uint64_t> keys;
  keys.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    const bool selected = l.kind == Line::Kind::Row && l.row == palette_.selected();
    keys.push_back((generation_ << 34) ^ (static_cast<uint64_t>(i) << 3) ^ (static_cast<uint64_t>(l.kind) << 1) ^
                   (selected ? 1u : 0u));
  }
  return keys;
}

// Builds the widget from the model's present state, selection included. A later selection change
// reaches the screen through a changed key, not by altering this widget.
QWidget* SearchPaletteView::make_line(size_t index, QWidget* parent) {
  const Line& l = lines_[index];
  const QColor muted = frame_color(this, ThemeSlot::MutedText, QPalette::PlaceholderText);
  if (l.kind == Line::Kind::NoMatches) {
    const std::string typed(base::trim_unicode_space(input_->text().toStdString()));
    auto* none = new QLabel(
        QString::fromStdString(core::i18n_translate_fmt("No matches for \"{query}\".", {{"query", typed}})), parent);
    none->setObjectName("search-no-matches");
    none->setTextFormat(Qt::PlainText);
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 20, 0, 20);
    return none;
  }
  // The "No matches" line has no row behind it, so it has to return before this lookup.
  const SearchRow& sr = palette_.rows()[l.row];
  if (l.kind == Line::Kind::Heading) {
    auto* heading = new QLabel(ui_text(*sr.section), parent);
    heading->setObjectName("search-section");
    heading->setContentsMargins(10, 7, 10, 4);
    QPalette p = heading->palette();
    p.setColor(QPalette::WindowText, muted);
    heading->setPalette(p);
    return heading;
  }
  const SearchItem& item = palette_.item(sr.item);
  auto* row = new SearchRowWidget(
      l.row,
      [this](size_t at) {
        // Pointer moves inside the selected row stop here, without computing all the keys again.
        if (at != palette_.selected() && palette_.select(at)) restyle();
      },
      [this](size_t at) {
        // Selecting first matters, because confirm() acts on the model's selection and not on the
        // clicked row.
        if (palette_.select(at)) confirm();
      },
      parent);
  // Named after the item's index in the model, not its place among the results, so an item keeps
  // its name from query to query.
  row->setObjectName(QString("search-row-%1").arg(sr.item));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 8, 10, 8);
  line->setSpacing(10);
  if (item.agent) {
    fill_thread_row(row, item, muted);
  } else {
    auto* icon = new QLabel(row);
    icon->setPixmap(frame_icon(icons_, this, item.icon.empty() ? "message-square" : item.icon).pixmap(16, 16));
    line->addWidget(icon);
    // Titles and details are the user's and the agents' words: plain text.
    auto* title = new QLabel(item.title.empty() ? ui_text("(untitled)") : QString::fromStdString(item.title), row);
    title->setObjectName("search-row-title");
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title, 1);
    if (item.subtitle) {
      auto* sub = muted_label(QString::fromStdString(*item.subtitle), muted, row);
      sub->setObjectName("search-row-detail");
      // Caps the detail at 38% of the palette, 243 pixels at a width of 640, which leaves the
      // title room to stretch.
      sub->setMaximumWidth(static_cast<int>(0.38 * std::max(200, width())));
      line->addWidget(sub);
    }
  }
  if (item.action.kind == SearchActionKind::MoreProjects) {
    auto* chevron = new QLabel(row);
    chevron->setPixmap(frame_icon(icons_, this, "chevron-right").pixmap(16, 16));
    line->addWidget(chevron);
  }
  if (item.shortcut) {
    auto* keys = new QLabel(QString::fromStdString(*item.shortcut), row);
    keys->setObjectName("search-row-shortcut");
    keys->setTextFormat(Qt::PlainText);
    line->addWidget(keys);
  }
  QColor tint = frame_color(this, ThemeSlot::Accent, QPalette::Highlight);
  tint.setAlphaF(0.14f);
  row->set_selected(l.row == palette_.selected(), tint);
  return row;
}

// Expects make_line() to have given the row its QHBoxLayout already; the cast is unchecked.
// Whatever make_line() adds afterwards stands to the right of this column.
void SearchPaletteView::fill_thread_row(QWidget* row, const SearchItem& item, const QColor& muted) {
  auto* line = static_cast<QHBoxLayout*>(row->layout());
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  line->addLayout(column, 1);
  auto* first = new QHBoxLayout;
  first->setContentsMargins(0, 0, 0, 0);
  // The subtitle's left margin below repeats this 10, so the two have to change together.
  first->setSpacing(10);
  column->addLayout(first);
  // The agent's picture at 8/7 of the base font size.
  const int px = std::max(12, QFontInfo(font()).pixelSize() * 8 / 7);
  const BuiltTheme* theme = theme_of(this);
  first->addWidget(agent_icon_label(agents_, *item.agent, px, theme && theme->dark, devicePixelRatioF(), muted, row));
  auto* title = new QLabel(item.title.empty() ? ui_text("(untitled)") : QString::fromStdString(item.title), row);
  title->setObjectName("search-row-title");
  title->setTextFormat(Qt::PlainText);
  first->addWidget(title, 1);
  // Zero or less shows no age, and the test also keeps a negative time from wrapping in the
  // unsigned cast.
  if (item.updated_at > 0) {
    auto* age = muted_label(QString::fromStdString(core::format_age_short(static_cast<uint64_t>(item.updated_at))),
                            muted, row);
    age->setObjectName("search-row-age");
    first->addWidget(age);
  }
  if (!item.subtitle) return;
  auto* sub = muted_label(QString::fromStdString(*item.subtitle), muted, row);
  sub->setObjectName("search-row-detail");
  QFont small = sub->font();
  small.setPointSizeF(small.pointSizeF() * 0.875);
  sub->setFont(small);
  // Under the title: indented past the picture and its gap.
  sub->setContentsMargins(px + 10, 0, 0, 0);
  column->addWidget(sub);
}

void SearchPaletteView::restyle() {
  // Only the lines whose selection changed are made again.
  list_->update_keys(line_keys());
}

void SearchPaletteView::confirm() {
  const std::optional<SearchAction> action = palette_.confirm();
  // Without an action to confirm the palette stays open and can still answer.
  if (!action || done_) return;
  // Set before the signal: if the owner moves the focus while handling it, the focus handler must
  // not report a dismissal as well.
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
      // Escape is consumed even after the palette has answered, so it does not travel on to the
      // field.
      return true;
    }
    const char* name = key->key() == Qt::Key_Down ? "down" : key->key() == Qt::Key_Up ? "up" : nullptr;
    // Other keys reach the field: letters come back as textChanged, Enter as returnPressed.
    if (!name) return false;
    // The arrows move the selection; the field never sees them.
    if (const std::optional<size_t> at = palette_.move_selection(name)) {
      restyle();
      list_->ensure_row_visible(*at);
    }
    // Consumed even when the selection could not move, so an arrow key never shifts the cursor in
    // the field.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
