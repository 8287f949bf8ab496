// The widget card: a summary of the agent's HTML widget with buttons that
// open it in the side area and copy its HTML. The HTML itself is not shown.

#include "core/model/white_space.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"

#include <QHBoxLayout>

namespace mirvane::desktop {

namespace {

// White space alone counts as blank, so a title of two spaces gets the fallback and a subtitle of
// one newline gets no label.
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// Keeps its own copies of the key and the card, since the click handlers read both long after
// construction. What the user sees is made in refresh(), not in the constructor.
class WidgetView : public CardView {
 public:
  WidgetView(CardViews& views, CardKey key, core::UiCard card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {
    setObjectName(card_object_name("widget-card", card_number(key_)));
  }

  // Builds the whole body anew on each call and keeps no pointer to a label or button. Anything
  // that can change between calls, such as the copied state, must therefore be read here again.
  void refresh() override {
    // The card must hold widget data: the pointer is dereferenced at once, without a null check.
    const core::WidgetCardData& widget = *card_.get<core::WidgetCardData>();
    QWidget* body = fresh_body({});
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    const std::uint64_t n = card_number(key_);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    auto* box = new CardBox(body);
    outer->addWidget(box);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(8);
    style_card_box(box, theme, CardRole::border, 1.0, CardRole::card_background, 0.32, 12);

    // The fallback is settled once, so the heading and the title handed to the host on opening are
    // the same text. With a blank title the heading and the badge read alike.
    const std::string title = blank(widget.title) ? card_tr("Interactive GUI").toStdString() : widget.title;
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(8);
    title_row->addWidget(card_icon(kit, theme, "layout-grid", 16, CardRole::accent, box));
    QLabel* t = card_label(theme, qstr(title), kRem, 500, CardRole::foreground, box);
    t->setObjectName(QStringLiteral("widget-title"));
    title_row->addWidget(t);
    QLabel* badge = card_label(theme, card_tr("Interactive GUI"), kTiny, 400, CardRole::accent, box);
    badge->setObjectName(QStringLiteral("widget-badge"));
    badge->setWordWrap(false);
    badge->setStyleSheet(QStringLiteral("QLabel#widget-badge{padding:1px 6px;border-radius:5px;background:%1;}")
                             .arg(card_css(theme, CardRole::accent, 0.12)));
    title_row->addWidget(badge);
    title_row->addStretch(1);
    col->addLayout(title_row);
    if (!blank(widget.subtitle))
      col->addWidget(card_label(theme, qstr(widget.subtitle), kSmall, 400, CardRole::muted_foreground, box));
    if (!blank(widget.description))
      col->addWidget(card_label(theme, qstr(widget.description), kSmall, 400, CardRole::muted_foreground, box));

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    QPushButton* open = card_button(kit, theme, "widget-open", n, card_tr("Open Interactive UI"), "external-link",
                                    ButtonLook::primary, box);
    // The title is a local of refresh() and is captured by value, while the card and key are read
    // through the view. The host's open_card may be unset, and then a click does nothing.
    QObject::connect(open, &QPushButton::clicked, this, [this, title] {
      if (views_.host().open_card) views_.host().open_card(card_, title, key_.thread);
    });
    actions->addWidget(open);
    // Read once per refresh: the tick and the "Copied" label appear, and go away, with a later
    // refresh and not by the click itself.
    const bool copied = views_.widget_copied(key_);
    QPushButton* copy = card_button(kit, theme, "widget-copy", n, card_tr(copied ? "Copied" : "Copy HTML"),
                                    copied ? "check" : "copy", ButtonLook::ghost, box);
    // The handler owns a copy of the HTML, because the widget reference ends with refresh().
    QObject::connect(copy, &QPushButton::clicked, this,
                     [this, html = widget.html] { views_.copy_widget_html(key_, html); });
    actions->addWidget(copy);
    actions->addStretch(1);
    col->addLayout(actions);
  }

 private:
  CardKey key_;
  core::UiCard card_;
};

}  // namespace

// The key and card are copied and the content is moved in, so the caller's objects need not
// outlive the call. The view comes back as a raw pointer, made with the given parent.
CardView* make_widget_view(CardViews& views, const CardKey& key, const core::UiCard& card, std::string content,
                           QWidget* parent) {
  return new WidgetView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
