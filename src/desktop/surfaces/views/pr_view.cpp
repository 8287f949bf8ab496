/*
 * Draws the pull-request surface by building a whole new widget tree from its current state
 * whenever its `changed` signal fires. `rebuild` stacks the widget for the load state over the
 * list of other pull requests, then swaps the result into the scroll area. The helpers in the
 * unnamed namespace make the small parts: labels, columns, the spinner, clickable rows and comment
 * texts. Clicks go back to the surface through `open_link` and `create_pull_request`; the view
 * changes nothing itself. Sizes derive mostly from the theme's font size, and object names are set
 * throughout so that widgets can be found by name.
 */
#include "desktop/surfaces/views/pr_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/markdown_document.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/pr_card.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvane::desktop {

using base::codec::Value;

namespace {

// Merged has a fixed colour that stays the same in every theme. The return after the switch covers
// a value outside the listed tones with the normal text colour.
QColor tone_color(const BuiltTheme& theme, PrTone tone) {
  switch (tone) {
    case PrTone::Success: return theme_color(theme, ThemeSlot::Success);
    case PrTone::Danger: return theme_color(theme, ThemeSlot::Danger);
    case PrTone::Warning: return theme_color(theme, ThemeSlot::Warning);
    case PrTone::Muted: return theme_color(theme, ThemeSlot::MutedText);
    case PrTone::Merged: return QColor(0x89, 0x57, 0xE5);
  }
  return theme_color(theme, ThemeSlot::Text);
}

// Titles, author names and branch names come from outside the program, so the format is forced to
// plain text: QLabel would otherwise guess, and could render markup in them. `weight` is on
// QFont's numeric scale, where 400 is normal, 500 medium and 600 demi-bold.
QLabel* text_label(const QString& text, const QColor& color, int px, int weight, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  return l;
}

// Returns the widget and hands its layout back through `layout`, which must not be null. The
// parent owns the widget and the widget owns the layout, so callers delete neither.
QWidget* column(QWidget* parent, int gap, QVBoxLayout** layout) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  *layout = l;
  return w;
}

// The section heading of the card and of the list.
QLabel* section_heading(const std::string& text, const BuiltTheme& theme, QWidget* parent) {
  auto* l = text_label(qstr(text), theme_color(theme, ThemeSlot::MutedText), theme.font_size, 500, parent);
  l->setContentsMargins(0, 0, 0, theme.font_size / 4);
  return l;
}

// The kit's loader icon, turning once every 0.8 s.
class Spinner : public QWidget {
 public:
  // The icon is rendered once, at the screen's pixel ratio, and only rotated afterwards. A repaint
  // every 50 ms gives 800 / 50 = 16 steps a turn, 22.5 degrees each. The timer is a child of the
  // widget and stops with it.
  Spinner(KitContext& kit, const QColor& color, int px, QWidget* parent) : QWidget(parent), px_(px) {
    setObjectName("pr-spinner");
    setFixedSize(px, px);
    icon_ = kit_icon_pixmap(kit.renders, "loader", color, px, devicePixelRatioF());
    clock_.start();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    timer->start(50);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre first, so that the rotation turns the icon in place and not
    // around its corner.
    p.translate(px_ / 2.0, px_ / 2.0);
    // The angle comes from the clock and not from a count of repaints, so late timer ticks do not
    // slow the turn: at 1000 ms the remainder is 200, which gives 90 degrees.
    p.rotate(static_cast<double>(clock_.elapsed() % 800) * 360.0 / 800.0);
    p.drawPixmap(QRectF(-px_ / 2.0, -px_ / 2.0, px_, px_), icon_, QRectF(icon_.rect()));
  }

 private:
  int px_;
  QPixmap icon_;
  QElapsedTimer clock_;
};

// A row that runs `click` on a left click inside it; list hover colour
// under the pointer.
class LinkRow : public QWidget {
 public:
  LinkRow(std::function<void()> click, QColor hover, QWidget* parent)
      : QWidget(parent), click_(std::move(click)), hover_(hover) {
    setCursor(Qt::PointingHandCursor);
    // Without this attribute Qt sends no HoverEnter or HoverLeave, and `event` would not repaint
    // the row when the pointer comes or goes.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  // Acting on release lets the user cancel by dragging off the row before letting go. `click_`
  // must hold a function, since calling an empty one throws; no member is touched after it
  // returns.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click_();
  }
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hover_);
    p.drawRoundedRect(rect(), 6, 6);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
  }

 private:
  std::function<void()> click_;
  QColor hover_;
};

// A comment's Markdown, as tall as its text.
class CommentText : public QTextBrowser {
 public:
  CommentText(std::string_view markdown, std::function<void(const std::string&)> open, QWidget* parent)
      : QTextBrowser(parent) {
    // The browser must not follow links itself, as that would replace the comment with the link's
    // target. Clicks arrive through `anchorClicked` instead, and only those that `link_action`
    // classes as Open reach the callback.
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    fill_markdown_document(*document(), markdown);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [open = std::move(open)](const QUrl& url) {
      if (link_action(url) == LinkAction::Open) open(url.toString().toStdString());
    });
    // Connected after the document is filled, so it is the layout of later width changes that sets
    // the height. The cast drops the fraction and the 2 extra pixels make up for it: a text 40.6
    // high gets 42. With the scroll bars off, a height too small would cut off the last line.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) { setFixedHeight(static_cast<int>(size.height()) + 2); });
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTextBrowser::resizeEvent(e);
    // The text wraps at the new width, which may change the document's height and so the widget's.
    // That brings another resize, but at an unchanged width the document size stays the same and
    // the exchange ends.
    document()->setTextWidth(viewport()->width());
  }
};

QWidget* check_row(const Value& check, KitContext& kit, const BuiltTheme& theme, std::size_t i, QWidget* parent) {
  const PrCheckRow row = pr_check_row(check);
  auto* w = new QWidget(parent);
  w->setObjectName(indexed_id("pr-check", i));
  w->setFixedHeight(28);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(theme.font_size / 2);
  // Multiplying before dividing matters in integers: a font size of 14 gives 112 / 7 = 16, while 8
  // / 7 taken first would be 1 and leave the icon at the font size.
  const int px = theme.font_size * 8 / 7;
  // The icon's name becomes part of the object name, so a finished check's result can be told from
  // the widget tree. A pending check has a Spinner instead, under its own name.
  auto mark = [&](const char* icon, ThemeSlot slot) {
    auto* m = new QLabel(w);
    m->setObjectName(QString("pr-check-mark-") + icon);
    m->setPixmap(kit_icon_pixmap(kit.renders, icon, theme_color(theme, slot), px, w->devicePixelRatioF()));
    return m;
  };
  switch (row.mark) {
    case PrCheckMark::Failed: l->addWidget(mark("circle-x", ThemeSlot::Danger)); break;
    case PrCheckMark::Passed: l->addWidget(mark("circle-check", ThemeSlot::Success)); break;
    case PrCheckMark::Skipped: l->addWidget(mark("circle-minus", ThemeSlot::MutedText)); break;
    case PrCheckMark::Pending: l->addWidget(new Spinner(kit, theme_color(theme, ThemeSlot::MutedText), px, w)); break;
  }
  auto* name = new ElidedText(qstr(row.name), w);
  name->setObjectName("pr-check-name");
  l->addWidget(name, 1);
  return w;
}

}  // namespace

// The theme is copied, while the surface and the kit are kept by reference and must outlive the
// view. The first build happens here because `changed` reports only later changes.
PrView::PrView(PrSurface& surface, KitContext& kit, const BuiltTheme& theme, QWidget* parent)
    : QScrollArea(parent), surface_(surface), kit_(kit), theme_(theme) {
  setObjectName("pull-request");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  changed_ = surface_.changed.connect([this] { rebuild(); });
  rebuild();
}

// The slot captures `this`, so a signal after destruction would call into a dead view. The surface
// must still exist at this point.
PrView::~PrView() { surface_.changed.disconnect(changed_); }

void PrView::rebuild() {
  const int rem = theme_.font_size;
  // The body has no parent while it is being built; `setWidget` below gives it to the scroll area.
  auto* body = new QWidget;
  body->setObjectName("pull-request-body");
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(rem, rem, rem, rem);
  l->setSpacing(rem * 3 / 2);
  // While loading, the state element shares the spare height with the stretch at the end, which
  // brings the spinner down from the top edge. In the other states it gets no stretch.
  l->addWidget(state_element(body), std::holds_alternative<PrLoading>(surface_.state()) ? 1 : 0);
  if (!surface_.others().empty()) l->addWidget(others_list(body));
  l->addStretch(1);
  // The old body goes with its widgets; a click that rebuilt the view
  // has returned by the time it is deleted.
  if (QWidget* old = takeWidget()) old->deleteLater();
  // `takeWidget` has to come first, because `setWidget` deletes at once whatever widget it
  // replaces, and that may hold the button whose click is still being handled.
  setWidget(body);
}

// Returns exactly one widget for the state, owned by `parent`. The references into the state are
// used only during the build; click handlers ask the surface again.
QWidget* PrView::state_element(QWidget* parent) {
  const int rem = theme_.font_size;
  const QColor muted = theme_color(theme_, ThemeSlot::MutedText);
  const PrLoadState& state = surface_.state();
  if (std::holds_alternative<PrLoading>(state)) {
    auto* box = new QWidget(parent);
    box->setObjectName("pr-loading");
    auto* l = new QHBoxLayout(box);
    l->addWidget(new Spinner(kit_, muted, rem * 8 / 7, box), 0, Qt::AlignCenter);
    return box;
  }
  if (const auto* none = std::get_if<PrNoPullRequest>(&state)) {
    QVBoxLayout* l = nullptr;
    QWidget* box = column(parent, rem * 3 / 4, &l);
    box->setObjectName("pr-none");
    l->setContentsMargins(0, rem * 5 / 2, 0, rem * 5 / 2);
    auto* text = text_label(qstr(core::i18n_translate_fmt("No pull request for {branch}", {{"branch", none->branch}})),
                            muted, rem, 400, box);
    text->setObjectName("pr-none-text");
    l->addWidget(text, 0, Qt::AlignHCenter);
    auto* create = new QPushButton(box);
    create->setObjectName("create-pr");
    style_button_label(create, core::i18n_translate("Create pull request"));
    connect(create, &QPushButton::clicked, this, [this] { surface_.create_pull_request(); });
    l->addWidget(create, 0, Qt::AlignHCenter);
    return box;
  }
  if (const auto* failed = std::get_if<PrFailed>(&state)) return surface_notice(failed->message, theme_, parent);
  // PrFound is taken as the one state left. Another alternative added to the variant needs its own
  // branch above, or `std::get` throws here.
  return detail_card(std::get<PrFound>(state).pull_request, parent);
}

// Builds the card from top to bottom: badge row, title, summary and open button, then the checks
// and the comments. Each of those two sections is left out, heading included, when it has no
// entries.
QWidget* PrView::detail_card(const Value& pr, QWidget* parent) {
  const int rem = theme_.font_size;
  const QColor muted = theme_color(theme_, ThemeSlot::MutedText);
  QVBoxLayout* card = nullptr;
  QWidget* w = column(parent, rem, &card);
  w->setObjectName("pr-detail");

  QVBoxLayout* overview = nullptr;
  QWidget* top = column(w, rem / 2, &overview);
  auto* header = new QWidget(top);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(rem / 2);
  const PrLabel badge = pr_state_badge(pr);
  const QColor badge_color = tone_color(theme_, badge.tone);
  auto* b = text_label(qstr(badge.text), badge_color, rem, 500, header);
  b->setObjectName("pr-state");
  QColor fill = badge_color;
  // The fill is the badge colour at 15% of its own opacity, so an opaque colour gets alpha 0.15
  // and the background follows the tone.
  fill.setAlphaF(badge_color.alphaF() * 0.15f);
  b->setStyleSheet(QString("QLabel { background: %1; border-radius: 9px; padding: 2px 8px; color: %2; }")
                       .arg(css_color(fill), css_color(badge_color)));
  hl->addWidget(b);
  auto* number = text_label(qstr(pr_number_text(pr)), muted, rem, 400, header);
  number->setObjectName("pr-number");
  hl->addWidget(number);
  if (const auto review = pr_review_label(pr)) {
    auto* r = text_label(qstr(review->text), tone_color(theme_, review->tone), rem, 400, header);
    r->setObjectName("pr-review");
    hl->addWidget(r);
  }
  hl->addStretch(1);
  overview->addWidget(header);
  auto* title = text_label(qstr(json_string(pr, "title")), theme_color(theme_, ThemeSlot::Text), rem, 600, top);
  title->setObjectName("pr-title");
  title->setWordWrap(true);
  overview->addWidget(title);
  auto* summary = text_label(qstr(pr_summary_line(pr)), muted, rem, 400, top);
  summary->setObjectName("pr-summary");
  summary->setWordWrap(true);
  overview->addWidget(summary);
  auto* open = new QPushButton(top);
  open->setObjectName("open-pr");
  open->setFlat(true);
  open->setIcon(QIcon(kit_icon_pixmap(kit_.renders, "external-link", theme_color(theme_, ThemeSlot::Text), rem)));
  style_button_label(open, core::i18n_translate("Open on GitHub"));
  // The handler keeps its own copy of the address, because `pr` belongs to the surface's state and
  // may be replaced before the button is clicked.
  const std::string url = json_string(pr, "url");
  connect(open, &QPushButton::clicked, this, [this, url] { surface_.open_link(url); });
  auto* actions = new QHBoxLayout;
  actions->setSpacing(rem / 2);
  actions->addWidget(open);
  actions->addStretch(1);
  overview->addLayout(actions);
  card->addWidget(top);

  const auto& checks = json_list(pr, "statusCheckRollup");
  if (!checks.empty()) {
    QVBoxLayout* cl = nullptr;
    QWidget* section = column(w, 0, &cl);
    section->setObjectName("pr-checks");
    auto* heading = section_heading(pr_checks_heading(pr), theme_, section);
    heading->setObjectName("pr-checks-heading");
    cl->addWidget(heading);
    for (std::size_t i = 0; i < checks.size(); ++i) cl->addWidget(check_row(checks[i], kit_, theme_, i, section));
    card->addWidget(section);
  }

  // The entries point at comments and are read only while the card is built. The index in the
  // object names counts this list, not the order in the JSON.
  const auto shown = pr_shown_comments(pr);
  if (!shown.empty()) {
    QVBoxLayout* ml = nullptr;
    QWidget* section = column(w, rem * 3 / 4, &ml);
    section->setObjectName("pr-comments");
    auto* heading = section_heading(pr_comments_heading(pr), theme_, section);
    heading->setObjectName("pr-comments-heading");
    ml->addWidget(heading);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      auto* c = new QWidget(section);
      c->setObjectName(indexed_id("pr-comment-card", i));
      c->setAttribute(Qt::WA_StyledBackground);
      // The `#name` selector keeps the style to the card itself; a bare declaration would also
      // give the labels and the text inside it a rounded background. WA_StyledBackground lets a
      // plain QWidget paint it.
      c->setStyleSheet(QString("#%1 { background: %2; border-radius: %3px; }")
                           .arg(c->objectName(), css_color(theme_color(theme_, ThemeSlot::SecondaryBackground)))
                           .arg(rem / 2));
      auto* l = new QVBoxLayout(c);
      l->setContentsMargins(rem * 3 / 4, rem * 3 / 4, rem * 3 / 4, rem * 3 / 4);
      l->setSpacing(rem / 4);
      l->addWidget(text_label(qstr(pr_comment_author(*shown[i])), theme_color(theme_, ThemeSlot::Text), rem, 500, c));
      auto* text = new CommentText(json_string(*shown[i], "body"),
                                   [this](const std::string& link) { surface_.open_link(link); }, c);
      text->setObjectName(indexed_id("pr-comment", i));
      l->addWidget(text);
      ml->addWidget(c);
    }
    card->addWidget(section);
  }
  return w;
}

// Called only when there are other pull requests, so the heading never counts zero. Rows are named
// by position and not by number, which keeps two entries with equal numbers apart.
QWidget* PrView::others_list(QWidget* parent) {
  const int rem = theme_.font_size;
  const QColor muted = theme_color(theme_, ThemeSlot::MutedText);
  QVBoxLayout* l = nullptr;
  QWidget* list = column(parent, 0, &l);
  list->setObjectName("other-prs");
  const auto& others = surface_.others();
  l->addWidget(section_heading(
      core::i18n_translate_fmt("Open pull requests \u00b7 {count}", {{"count", std::to_string(others.size())}}), theme_,
      list));
  const int px = rem * 8 / 7;
  for (std::size_t i = 0; i < others.size(); ++i) {
    const Value& entry = others[i];
    const std::string url = json_string(entry, "url");
    auto* row = new LinkRow([this, url] { surface_.open_link(url); }, theme_color(theme_, ThemeSlot::Fill10), list);
    row->setObjectName(indexed_id("other-pr", i));
    row->setFixedHeight(30);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(rem / 2, 0, rem / 2, 0);
    rl->setSpacing(rem / 2);
    auto* icon = new QLabel(row);
    // An entry without `isDraft` is drawn as open. The icon is the same for both; the colour and
    // the object name tell them apart.
    const bool draft = json_bool(entry, "isDraft");
    icon->setObjectName(draft ? "other-pr-draft" : "other-pr-open");
    icon->setPixmap(kit_icon_pixmap(kit_.renders, "git-pull-request",
                                    draft ? muted : theme_color(theme_, ThemeSlot::Success), px,
                                    row->devicePixelRatioF()));
    rl->addWidget(icon);
    auto* number = text_label(qstr(pr_number_text(entry)), muted, rem, 400, row);
    number->setObjectName("other-pr-number");
    rl->addWidget(number);
    auto* title = new ElidedText(qstr(json_string(entry, "title")), row);
    title->setObjectName("other-pr-title");
    // The title takes the width left by the icon and the number.
    rl->addWidget(title, 1);
    l->addWidget(row);
  }
  return list;
}

// The PrSurface base is complete before the view is made, so the view can connect and read the
// state at once. On destruction `view_` goes before the base, which keeps the signal alive for the
// view's disconnect.
QtPrSurface::QtPrSurface(const SurfaceContext& context, HostEvents events, PrSurfaceDeps deps, KitContext& kit,
                         const BuiltTheme& theme)
    : PrSurface(context, std::move(events), std::move(deps)),
      view_(std::make_unique<PrView>(*this, kit, theme)) {}

}  // namespace mirvane::desktop
