/*
 * Builds the Toolbar block of the General page and keeps it in step with the values behind the
 * settings hooks. The constructor lays out the layout cards, an empty slot for section switches
 * and the Usage row, then calls refresh(). A card click or a turn of the switch goes out through a
 * hook's setter; no setting is kept here, so refresh() asks the getters again to decide what shows
 * as chosen. The cards paint themselves by hand from the palette. The signal handlers hold `this`,
 * so this object must live as long as its widgets can send signals.
 */
#include "desktop/settings/general_toolbar.h"

#include "core/model/i18n/i18n.h"
#include "desktop/actions/key_combination.h"
#include "desktop/settings/settings_page_widget.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// Source strings, not yet translated: title and description go through tr_text() where they are
// used, while id serves unchanged as the object name.
struct CardText {
  const char* id;
  const char* title;
  const char* description;
};

// List leaves the switch and takes the return at the end, so a value outside the enum gets the
// "Hidden" words too.
CardText card_text(core::SidebarLayout layout) {
  switch (layout) {
    case core::SidebarLayout::Bottom: return {"sidebar-layout-bottom", "Bottom", "Show the toolbar at the bottom"};
    case core::SidebarLayout::Left: return {"sidebar-layout-left", "Left", "Show a vertical toolbar on the left"};
    case core::SidebarLayout::List: break;
  }
  return {"sidebar-layout-list", "Hidden", "Hide the toolbar and show all sections in one list"};
}

// Replaces the alpha of `c` rather than scaling it: 0.12 gives 12% whatever the colour had before.
QColor faded(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// The miniature of the sidebar in `frame`: bars in the text colour, section
// marks and the first toolbar mark in the highlight colour.
void paint_miniature(QPainter& p, core::SidebarLayout layout, QRect frame, const QPalette& pal) {
  const QColor text = pal.color(QPalette::WindowText);
  const QColor accent = pal.color(QPalette::Highlight);
  const QColor muted = pal.color(QPalette::PlaceholderText);
  p.setPen(QPen(pal.color(QPalette::Mid), 1));
  p.setBrush(pal.color(QPalette::Base));
  // The half-pixel inset centres the 1-pixel pen on the frame's outer pixels, which keeps the line
  // sharp under antialiasing and inside `frame`.
  p.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  // The bars and strips below are fills only; with a pen still set, each would gain an outline.
  p.setPen(Qt::NoPen);
  auto bar = [&](int x, int y, int w, const QColor& c, int h = 4) {
    p.setBrush(c);
    p.drawRoundedRect(QRect(x, y, w, h), 2, 2);
  };
  const int x0 = frame.left() + 8;
  int y = frame.top() + 8;
  switch (layout) {
    case core::SidebarLayout::Bottom: {
      const int widths[] = {32, 44, 38};
      const double alphas[] = {0.22, 0.12, 0.12};
      for (int i = 0; i < 3; ++i, y += 8) bar(x0, y, widths[i], faded(text, alphas[i]));
      // QRect::bottom() is top + height - 1. In a frame 76 high the strip covers rows 63 to 74,
      // which leaves row 75 to the border.
      const int strip = frame.bottom() - 12;
      p.setBrush(faded(muted, 0.12));
      p.drawRect(QRect(frame.left() + 1, strip, frame.width() - 2, 12));
      bar(x0, strip + 4, 5, accent);
      bar(x0 + 12, strip + 4, 4, faded(muted, 0.5));
      bar(x0 + 22, strip + 4, 4, faded(muted, 0.5));
      break;
    }
    case core::SidebarLayout::Left: {
      p.setBrush(faded(muted, 0.12));
      // The rail fills 18 pixels next to the 1-pixel border, so it ends before the text bars,
      // which start at 26.
      p.drawRect(QRect(frame.left() + 1, frame.top() + 1, 18, frame.height() - 2));
      const int marks[] = {8, 7, 7, 6};
      const double alphas[] = {1.0, 0.35, 0.35, 0.30};
      for (int i = 0; i < 4; ++i)
        bar(frame.left() + 5, frame.top() + 8 + i * 10, marks[i], i == 0 ? accent : faded(muted, alphas[i]));
      const int widths[] = {24, 32, 28, 30};
      const double bars[] = {0.22, 0.12, 0.12, 0.12};
      for (int i = 0; i < 4; ++i) bar(frame.left() + 26, frame.top() + 8 + i * 8, widths[i], faded(text, bars[i]));
      break;
    }
    case core::SidebarLayout::List: {
      struct Group {
        int mark;
        std::vector<std::pair<int, double>> bars;
      };
      const Group groups[] = {{22, {{42, 0.14}, {34, 0.10}}}, {18, {{38, 0.14}}}, {16, {{32, 0.14}}}};
      // `y` runs on through the groups. From 8 below the top, the first mark is at 8 and its bars
      // at 14 and 21; the second mark is at 28 + 3 = 31.
      for (int g = 0; g < 3; ++g) {
        if (g > 0) y += 3;
        bar(x0, y, groups[g].mark, faded(accent, 0.75), 3);
        y += 6;
        for (const auto& [w, a] : groups[g].bars) {
          bar(x0, y, w, faded(text, a));
          y += 7;
        }
      }
      break;
    }
  }
}

}  // namespace

LayoutCard::LayoutCard(core::SidebarLayout layout, QWidget* parent) : QPushButton(parent), layout_(layout) {
  const CardText t = card_text(layout);
  setObjectName(t.id);
  // A click flips a checkable button's own state at once; refresh() then sets it from the stored
  // layout.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // The miniature ends at row 87 and the title starts at 95, which leaves 55 pixels for the title
  // and the wrapped description.
  setMinimumHeight(150);
  // The button's text() stays empty because the title is painted, so assistive tools need the name
  // set here.
  setAccessibleName(tr_text(t.title));
  setToolTip(tr_text(t.description));
}

// Stands in for the button's own painting: the base is not called, so whatever a card should show,
// checked state included, must be drawn here.
void LayoutCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QColor border = isChecked() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
  p.setPen(QPen(border, isChecked() ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  // The Left miniature is its 18-pixel rail plus 48 for the bars, 66 in all. In a card 200 wide, a
  // 64-wide frame starts at (200 - 64) / 2 = 68.
  const int width = layout_ == core::SidebarLayout::Left ? 18 + 48 : 64;
  const QRect frame((this->width() - width) / 2, 12, width, 76);
  paint_miniature(p, layout_, frame, pal);
  const CardText t = card_text(layout_);
  QFont f = font();
  f.setWeight(QFont::Medium);
  p.setFont(f);
  p.setPen(pal.color(QPalette::WindowText));
  const QRect title(10, frame.bottom() + 8, this->width() - 20, fontMetrics().height());
  p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, tr_text(t.title));
  if (isChecked()) {
    // The check mark of the chosen card.
    p.setPen(QPen(pal.color(QPalette::Highlight), 2));
    const QPointF c(title.right() - 6, title.center().y());
    QPainterPath check;
    check.moveTo(c + QPointF(-5, 0));
    check.lineTo(c + QPointF(-1.5, 3.5));
    check.lineTo(c + QPointF(5, -3.5));
    p.drawPath(check);
  }
  p.setFont(font());
  p.setPen(pal.color(QPalette::PlaceholderText));
  // Starts 2 below the title and ends 6 above the card's lower edge.
  p.drawText(QRect(10, title.bottom() + 2, this->width() - 20, height() - title.bottom() - 8),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tr_text(t.description));
}

// `hooks` and `keymap` are kept by reference and read again on each refresh(), so both must
// outlive this object.
GeneralToolbar::GeneralToolbar(const SettingsHooks& hooks, const Keymap& keymap, QVBoxLayout* into, QWidget* parent)
    : hooks_(hooks), keymap_(keymap) {
  auto* caption = new QLabel(tr_text("Toolbar"), parent);
  QFont f = caption->font();
  f.setWeight(QFont::DemiBold);
  caption->setFont(f);
  into->addSpacing(18);
  into->addWidget(caption);
  auto* frame = new QFrame(parent);
  frame->setObjectName("sidebar-toolbar-card");
  frame->setFrameShape(QFrame::StyledPanel);
  card_ = new QVBoxLayout(frame);
  card_->setContentsMargins(14, 10, 14, 10);
  into->addWidget(frame);

  card_->addWidget(new QLabel(tr_text("Layout"), frame));
  auto* hint = new QLabel(tr_text("Choose where the toolbar appears in the sidebar."), frame);
  hint->setWordWrap(true);
  hint->setForegroundRole(QPalette::PlaceholderText);
  card_->addWidget(hint);
  auto* grid = new QGridLayout();
  grid->setSpacing(12);
  const core::SidebarLayout layouts[] = {core::SidebarLayout::Bottom, core::SidebarLayout::Left,
                                         core::SidebarLayout::List};
  for (int i = 0; i < 3; ++i) {
    cards_[i] = new LayoutCard(layouts[i], frame);
    // Uses clicked, which setChecked() does not emit, so the refresh() inside cannot call this
    // handler again.
    QObject::connect(cards_[i], &QPushButton::clicked, frame, [this, layout = layouts[i]] {
      // The stored layout chosen again changes nothing.
      if (hooks_.sidebar_layout && hooks_.sidebar_layout() != layout && hooks_.set_sidebar_layout)
        hooks_.set_sidebar_layout(layout);
      // Needed even when nothing was stored: a click on the chosen card has just unchecked it, and
      // this checks it again.
      refresh();
    });
    grid->addWidget(cards_[i], 0, i);
    grid->setColumnStretch(i, 1);
  }
  card_->addLayout(grid);
  auto* divider = new QFrame(frame);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  card_->addSpacing(8);
  card_->addWidget(divider);
  card_->addSpacing(8);
  // The sidebar's section switches, when the page adds them, sit here, above
  // the Usage row.
  sections_ = new QVBoxLayout();
  sections_->setContentsMargins(0, 0, 0, 0);
  card_->addLayout(sections_);

  auto* row = new QWidget(frame);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 6, 0, 6);
  auto* texts = new QVBoxLayout();
  texts->addWidget(new QLabel(tr_text("Usage"), row));
  auto* desc = usage_description_ = new QLabel(row);
  desc->setObjectName("sidebar-show-usage-description");
  desc->setWordWrap(true);
  desc->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(desc);
  h->addLayout(texts, 1);
  usage_ = new QCheckBox(row);
  usage_->setObjectName("sidebar-show-usage");
  // toggled also fires for setChecked(). A value equal to the stored one is not written again.
  QObject::connect(usage_, &QCheckBox::toggled, row, [this](bool on) {
    if (hooks_.sidebar_usage && hooks_.sidebar_usage() != on && hooks_.set_sidebar_usage) hooks_.set_sidebar_usage(on);
  });
  h->addWidget(usage_, 0, Qt::AlignRight | Qt::AlignVCenter);
  card_->addWidget(row);
  // Has to come last, as refresh() uses the cards, the description label and the switch without
  // null checks.
  refresh();
}

void GeneralToolbar::refresh() {
  const core::SidebarLayout stored = hooks_.sidebar_layout ? hooks_.sidebar_layout() : core::SidebarLayout::Bottom;
  for (LayoutCard* c : cards_) {
    // The cards form no button group, so this loop is what leaves a single one checked.
    c->setChecked(c->layout() == stored);
    c->update();
  }
  // The Usage panel's key as the keymap binds it now.
  QString keys;
  // Several bindings are joined as "first / second"; the separator goes in only when a key already
  // stands before it.
  for (const std::string& k : keymap_.effective_keys("usage")) {
    if (!keys.isEmpty()) keys += " / ";
    keys += key_text_shown(k);
  }
  usage_description_->setText(QString::fromStdString(core::i18n_translate_fmt(
      "Show the Usage button in the sidebar. You can always open it with {keys}.", {{"keys", keys.toStdString()}})));
  // Showing the stored value must not run the toggled handler that writes it. The signals come
  // back when the function returns.
  const QSignalBlocker quiet(usage_);
  usage_->setChecked(hooks_.sidebar_usage ? hooks_.sidebar_usage() : true);
}

}  // namespace mirvane::desktop
