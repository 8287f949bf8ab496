/*
 * Builds the appearance page: two buttons that open menus for font and text size, and a grid of
 * theme cards. The page holds no copy of the choices; it reads them through the hooks and writes
 * them back the same way. After a write, `refresh()` reads them again and updates the button texts
 * and the marked card. The grid is laid out anew only when the window's width or font gives
 * another number of columns.
 */
#include "desktop/settings/appearance_page.h"

#include "core/model/themes/themes.h"
#include "desktop/style/window_style.h"

#include <QFontInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

QColor qcolor(const core::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
// Text that does not parse gives an invalid QColor, not an error.
QColor parsed(std::string_view text) {
  auto c = core::theme_parse_color(text);
  return c ? qcolor(*c) : QColor();
}

}  // namespace

// One card: a 108 px preview in a 2 px border (the accent when current),
// then the name and a check mark when current.
class ThemeCard : public QWidget {
 public:
  // A null `theme` makes the "system" card. The object name is the theme's id, and `refresh()`
  // compares it with the current theme to find the card to mark, so it must not be changed. The
  // height of 138 holds the 108 px preview and the caption, which ends at 112 + 24 = 136.
  ThemeCard(const core::BuiltinTheme* theme, std::function<void()> click, QWidget* parent)
      : QWidget(parent), theme_(theme), click_(std::move(click)) {
    setObjectName(theme ? QString::fromUtf8(theme->id.data(), static_cast<int>(theme->id.size())) : "system");
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(188, 108 + 30);
  }
  void set_current(bool current) {
    current_ = current;
    setProperty("current", current);
    update();
  }
  bool current() const { return current_; }

 protected:
  // Acts on release and only inside the card, so a press can be cancelled by dragging off it.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && click_) click_();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a built theme for this widget, the radius falls back to 8 and the colours to the
    // palette.
    const BuiltTheme* shown = theme_of(this);
    const int radius = shown ? shown->radius : 8;
    const QColor border = shown ? qcolor(shown->slot(current_ ? ThemeSlot::Accent : ThemeSlot::Border))
                                : palette().color(current_ ? QPalette::Highlight : QPalette::Mid);
    // A 2 px pen is centred on the line it draws, so the box sits 1 px inside: its edges at 1 and
    // 107 give a border covering 0 to 108 vertically.
    const QRectF box(1, 1, width() - 2, 106);
    QPainterPath clip;
    // The clip starts at the border's inner edge, so the preview stays within the rounded corners.
    // `max` keeps the radius from going negative for themes with a radius below 2.
    clip.addRoundedRect(box.adjusted(1, 1, -1, -1), std::max(0, radius - 2), std::max(0, radius - 2));
    p.save();
    p.setClipPath(clip);
    // The system card follows no single theme, so it shows a light half and a dark half.
    if (!theme_) {
      p.fillRect(QRectF(box.left(), box.top(), box.width() / 2, box.height()), QColor("#f7f7f8"));
      p.fillRect(QRectF(box.center().x(), box.top(), box.width() / 2, box.height()), QColor("#18181b"));
    } else {
      // A small mock-up: sidebar, window, a text line and an accent button.
      p.fillRect(box, parsed(theme_->shade1));
      // The sidebar takes 30% of the width and the content starts at 38%, so the two keep their
      // gap at any card width.
      p.fillRect(QRectF(box.left(), box.top(), box.width() * 0.3, box.height()), parsed(theme_->shade2));
      p.fillRect(QRectF(box.left() + box.width() * 0.38, box.top() + 20, box.width() * 0.45, 6), parsed(theme_->text));
      p.fillRect(QRectF(box.left() + box.width() * 0.38, box.top() + 34, box.width() * 0.32, 6),
                 parsed(theme_->muted_text));
      p.setBrush(parsed(theme_->accent));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(box.left() + box.width() * 0.38, box.top() + 60, 44, 18), 4, 4);
    }
    // Drops the clip before the border is drawn; otherwise the border, which lies outside it,
    // would be cut away.
    p.restore();
    p.setPen(QPen(border, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
    const QString name = theme_ ? QString::fromUtf8(theme_->name.data(), static_cast<int>(theme_->name.size()))
                                : tr_text("System");
    p.setPen(palette().color(QPalette::WindowText));
    // Leaves the last 24 px free for the check mark.
    p.drawText(QRectF(0, 112, width() - 24, 24), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (current_) {
      p.setPen(border);
      p.drawText(QRectF(width() - 24, 112, 24, 24), Qt::AlignCenter, QStringLiteral("✓"));
    }
  }

 private:
  // Not owned: the theme must outlive the card. Null for the system card.
  const core::BuiltinTheme* theme_;
  std::function<void()> click_;
  bool current_ = false;
};

// The leading `nullopt` stands for the system font. Empty names and names starting with a dot are
// left out, the rest keep their order: {"", ".Hidden", "Arial"} gives {nullopt, "Arial"}.
std::vector<std::optional<std::string>> font_menu_entries(const std::vector<std::string>& families) {
  std::vector<std::optional<std::string>> out{std::nullopt};
  for (const std::string& f : families)
    if (!f.empty() && f.front() != '.') out.emplace_back(f);
  return out;
}

AppearancePage::AppearancePage(Settings& settings, const SettingsHooks& hooks, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, "Appearance");
  QVBoxLayout* typography_card = add_card(layout, "Typography");
  font_ = new QPushButton(this);
  font_->setObjectName("appearance-font");
  font_->setFixedWidth(200);
  size_ = new QPushButton(this);
  size_->setObjectName("appearance-text-size");
  size_->setFixedWidth(96);
  add_row(typography_card, "Font", {}, font_);
  add_row(typography_card, "Text size", {}, size_);
  // `exec()` blocks until the menu closes, so the menu can live on the stack. It is filled on each
  // click and therefore shows the current families and choice.
  QObject::connect(font_, &QPushButton::clicked, this, [this] {
    QMenu menu(this);
    menu.setMinimumWidth(220);
    menu.setMaximumHeight(360);
    fill_font_menu(&menu);
    menu.exec(font_->mapToGlobal(QPoint(0, font_->height())));
  });
  QObject::connect(size_, &QPushButton::clicked, this, [this] {
    QMenu menu(this);
    fill_size_menu(&menu);
    menu.exec(size_->mapToGlobal(QPoint(0, size_->height())));
  });

  QVBoxLayout* themes_card = add_card(layout, "Theme");
  add_hint(themes_card, "For the workspace this window shows; each keeps its own.");
  grid_ = new QGridLayout();
  grid_->setHorizontalSpacing(20);
  grid_->setVerticalSpacing(22);
  themes_card->addLayout(grid_);
  auto add_card_for = [this](const core::BuiltinTheme* theme) {
    const std::string id = theme ? std::string(theme->id) : std::string("system");
    cards_.push_back(new ThemeCard(
        theme,
        [this, id] {
          // The mark follows what `current_theme` reports after the call, not the click itself, so
          // a choice that did not take effect is not shown as current.
          if (hooks_.set_theme) hooks_.set_theme(id);
          refresh();
        },
        this));
  };
  add_card_for(nullptr);
  for (const core::BuiltinTheme& t : core::builtin_themes()) add_card_for(&t);
  layout->addStretch(1);
  // Cards are not in the grid until this call, which also fills the button texts and marks the
  // current theme.
  refresh();
}

// Without the hook the page shows the defaults of `Typography`.
Typography AppearancePage::typography() const { return hooks_.typography ? hooks_.typography() : Typography{}; }

// Without a setter the choice is dropped and the page stays as it was.
void AppearancePage::choose(Typography t) {
  if (!hooks_.set_typography) return;
  hooks_.set_typography(std::move(t));
  refresh();
}

void AppearancePage::fill_font_menu(QMenu* menu) {
  const Typography now = typography();
  const auto entries = font_menu_entries(hooks_.font_families ? hooks_.font_families() : std::vector<std::string>{});
  for (const auto& family : entries) {
    QAction* a = menu->addAction(family ? QString::fromStdString(*family) : tr_text("System"));
    a->setCheckable(true);
    // Compares optionals, so "System" is checked exactly when no family is set.
    a->setChecked(family == now.family);
    QObject::connect(a, &QAction::triggered, this, [this, family] {
      // Reads the typography afresh and changes one field, so choosing a font keeps the text size;
      // the size menu does the reverse.
      Typography t = typography();
      t.family = family;
      choose(std::move(t));
    });
  }
}

void AppearancePage::fill_size_menu(QMenu* menu) {
  const Typography now = typography();
  // Offers 11 to 20 px, both included. A current size outside that range leaves no entry checked.
  for (uint8_t size = 11; size <= 20; ++size) {
    QAction* a = menu->addAction(QString("%1 px").arg(size));
    a->setCheckable(true);
    a->setChecked(size == now.size);
    QObject::connect(a, &QAction::triggered, this, [this, size] {
      Typography t = typography();
      t.size = size;
      choose(std::move(t));
    });
  }
}

void AppearancePage::refresh() {
  const Typography t = typography();
  font_->setText(t.family ? QString::fromStdString(*t.family) : tr_text("System"));
  size_->setText(QString("%1 px").arg(t.size));
  // Without the hook the system card is marked. An id that matches no card leaves them all
  // unmarked.
  const std::string current = hooks_.current_theme ? hooks_.current_theme() : std::string("system");
  for (ThemeCard* card : cards_) card->set_current(card->objectName().toStdString() == current);
  lay_out_cards();
}

void AppearancePage::resizeEvent(QResizeEvent* event) {
  SettingsPageWidget::resizeEvent(event);
  lay_out_cards();
}

// Columns depend on the whole window's width and its font size in pixels, not on the width of this
// page.
void AppearancePage::lay_out_cards() {
  const QWidget* w = window();
  const float rem = static_cast<float>(QFontInfo(w->font()).pixelSize());
  const int columns = theme_grid_columns(static_cast<float>(w->width()), 0.0f, rem);
  // Runs on every resize and refresh, so an unchanged count returns before the grid is touched.
  if (columns == columns_) return;
  columns_ = columns;
  // Taking a card out of the layout does not delete it; it remains a child of the page and is
  // added again below.
  for (ThemeCard* card : cards_) grid_->removeWidget(card);
  // Fills row by row: with 3 columns, card 5 goes to row 5 / 3 = 1, column 5 % 3 = 2. `columns`
  // must be at least 1.
  for (size_t i = 0; i < cards_.size(); ++i)
    grid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
}

}  // namespace mirvane::desktop
