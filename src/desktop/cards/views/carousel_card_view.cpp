// The carousel card: a header with paging, one or two items at a time and
// the position dots; each item with its author, content, reply, copy
// buttons, link and actions.

#include "core/model/white_space.h"
#include "desktop/cards/carousel_item_texts.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"

#include <QHBoxLayout>

namespace mirvane::desktop {

namespace {

// Text made up only of white space counts as blank, so such a field leaves no empty label behind.
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// Draws the card afresh in refresh() from two sources: the card data copied in at construction and
// the paging and copy state that views_ holds under key_. Click handlers never edit the widgets;
// they update that state, or send a reply, and report it through views_.changed(key_).
class CarouselView : public CardView {
 public:
  CarouselView(CardViews& views, CardKey key, core::CarouselCardData card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {
    // Uses the member key_, because the parameter key has already been moved from at this point.
    setObjectName(card_object_name("carousel-card", card_number(key_)));
  }

  void refresh() override {
    // No widget is handed over for keeping: nothing here holds typed text, so every label and
    // button is created anew.
    QWidget* body = fresh_body({});
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    const std::uint64_t n = card_number(key_);
    const std::size_t count = card_.items.size();
    // The window fixes which items are drawn and how paging looks. Its start and end index
    // card_.items directly below, so end must not exceed count.
    const CarouselWindow window = carousel_window(count, views_.carousel_or_new(key_));

    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    // Paging alone is enough to call for a header, since the counter and the arrows live in it
    // even when the card has no title or subtitle.
    if (!blank(card_.title) || !blank(card_.subtitle) || window.paged) {
      auto* header = new QHBoxLayout();
      header->setSpacing(8);
      if (!blank(card_.title))
        header->addWidget(card_label(theme, qstr(card_.title), kRem, 500, CardRole::foreground, body));
      if (!blank(card_.subtitle))
        header->addWidget(card_label(theme, qstr(card_.subtitle), kSmall, 400, CardRole::muted_foreground, body));
      header->addStretch(1);
      if (window.paged) {
        QLabel* counter = card_label(theme, qstr(window.counter), kTiny, 400, CardRole::muted_foreground, body);
        counter->setObjectName(QStringLiteral("carousel-counter"));
        counter->setWordWrap(false);
        header->addWidget(counter);
        // Copied out so that the click handlers can capture plain values; window itself is gone by
        // the time a button is clicked.
        const std::size_t visible = window.visible;
        QPushButton* prev = card_button(kit, theme, "carousel-prev", n, {}, "chevron-left", ButtonLook::outline, body);
        prev->setToolTip(card_tr("Previous"));
        prev->setEnabled(window.can_previous);
        QObject::connect(prev, &QPushButton::clicked, this, [this, count, visible] { step(-1, count, visible); });
        header->addWidget(prev);
        QPushButton* next = card_button(kit, theme, "carousel-next", n, {}, "chevron-right", ButtonLook::outline, body);
        next->setToolTip(card_tr("Next"));
        next->setEnabled(window.can_next);
        QObject::connect(next, &QPushButton::clicked, this, [this, count, visible] { step(+1, count, visible); });
        header->addWidget(next);
      }
      col->addLayout(header);
    }
    auto* items = new QHBoxLayout();
    items->setSpacing(12);
    // This is a position in the whole list, not in the visible window, so the "Copied" mark stays
    // with its item when the user pages.
    const auto copied = views_.carousel_copied(key_);
    // Passes the absolute index i, which item() uses for object names and copying. The stretch of
    // 1 gives two visible items equal width.
    for (std::size_t i = window.start; i < window.end; ++i)
      items->addWidget(item(i, card_.items[i], copied == i, body), 1);
    col->addLayout(items);
    if (refused_) col->addWidget(busy_notice(theme, body));
    if (window.paged) {
      auto* dots = new QHBoxLayout();
      dots->setSpacing(6);
      dots->addStretch(1);
      // A dot stands for a start position of the window, not for a single item: dot p is current
      // when the window starts at item p.
      for (std::size_t p = 0; p < window.dots; ++p) {
        auto* dot = new QPushButton(body);
        // Gives each card a block of 64 numbers, so names stay distinct for p below 64. Card
        // number 3 and dot 5 give 3 * 64 + 5 = 197.
        dot->setObjectName(card_object_name("carousel-dot", n * 64 + p));
        dot->setCursor(Qt::PointingHandCursor);
        const bool current = p == window.start;
        // The current dot is stretched to 18 by 6 pixels and the rest are 6 by 6; the radius of 3
        // is half the height, which makes the ends round.
        dot->setFixedSize(current ? 18 : 6, 6);
        dot->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:3px;background:%1;}")
                               .arg(current ? card_css(theme, CardRole::accent)
                                            : card_css(theme, CardRole::muted_foreground, 0.3)));
        // Sets the start directly instead of going through step_carousel, because p is already the
        // target position and not an offset.
        QObject::connect(dot, &QPushButton::clicked, this, [this, p] {
          views_.carousel(key_).start = p;
          views_.changed(key_);
        });
        dots->addWidget(dot);
      }
      dots->addStretch(1);
      col->addLayout(dots);
    }
  }

 private:
  // Shared by both arrows, with delta -1 or +1. The count and visible values are those of the
  // refresh that created the button.
  void step(int delta, std::size_t count, std::size_t visible) {
    step_carousel(views_.carousel(key_), delta, count, visible);
    views_.changed(key_);
  }

  // Builds the copy button for either the author row or the reply row. The handler owns its text,
  // and it passes the position along so that a later refresh can find the copied item through
  // carousel_copied().
  QPushButton* copy_button(const char* name, std::uint64_t number, bool copied, std::size_t position,
                           std::string text, QWidget* parent) {
    QPushButton* b = card_button(views_.kit(), views_.theme(), name, number, card_tr(copied ? "Copied" : "Copy"),
                                 copied ? "check" : "copy", ButtonLook::ghost, parent);
    QObject::connect(b, &QPushButton::clicked, this, [this, position, text = std::move(text)] {
      views_.copy_carousel_item(key_, position, text);
    });
    return b;
  }

  QWidget* item(std::size_t position, const core::CarouselCardItem& item, bool copied, QWidget* parent) {
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    // Numbers are nested: 64 positions per card, then 16 actions per item. Card 2, position 1
    // gives 129, and its action 3 becomes 129 * 16 + 3 = 2067. Names are distinct within those
    // ranges.
    const std::uint64_t number = card_number(key_) * 64 + position;
    auto* box = new CardBox(parent);
    box->setObjectName(QStringLiteral("carousel-item"));
    auto* col = new QVBoxLayout(box);
    col->setSpacing(8);
    style_card_box(box, theme, CardRole::border, 1.0, CardRole::card_background, 1.0, 12);
    // A name or a handle is needed for the author row. The verified mark and the timestamp are
    // drawn only inside it, so neither brings up the row by itself.
    const bool author = !blank(item.author_name) || !blank(item.author_handle);
    const std::optional<std::string> copy_text = carousel_item_copy_text(item);

    if (author) {
      auto* header = new QHBoxLayout();
      header->setSpacing(8);
      QLabel* avatar = card_label(theme, qstr(carousel_item_initials(item.author_name, item.author_handle)), kTiny,
                                  600, CardRole::accent, box);
      avatar->setObjectName(QStringLiteral("carousel-avatar"));
      avatar->setAlignment(Qt::AlignCenter);
      avatar->setFixedSize(28, 28);
      // Half of the 28 pixel side as radius gives a circle. The selector names the label, which
      // limits the rule to the avatar.
      avatar->setStyleSheet(QStringLiteral("QLabel#carousel-avatar{background:%1;border-radius:14px;}")
                                .arg(card_css(theme, CardRole::accent, 0.14)));
      header->addWidget(avatar);
      if (!blank(item.author_name))
        header->addWidget(card_label(theme, qstr(item.author_name), kRem, 600, CardRole::foreground, box));
      if (item.verified) header->addWidget(card_icon(kit, theme, "circle-check", 13, CardRole::accent, box));
      if (!blank(item.author_handle))
        header->addWidget(card_label(theme, qstr(item.author_handle), kSmall, 400, CardRole::muted_foreground, box));
      if (!blank(item.timestamp))
        header->addWidget(card_label(theme, QStringLiteral("\u00b7 ") + qstr(item.timestamp), kSmall, 400,
                                     CardRole::muted_foreground, box));
      header->addStretch(1);
      // An item with a reply gets its copy button in the reply row instead, so there are never two
      // for one item.
      if (!item.reply && copy_text)
        header->addWidget(copy_button("carousel-copy-top", number, copied, position, *copy_text, box));
      col->addLayout(header);
    }

    auto* content = new QVBoxLayout();
    content->setSpacing(6);
    if (!blank(item.badge))
      content->addWidget(card_label(theme, qstr(item.badge), kTiny, 400, CardRole::muted_foreground, box));
    if (!blank(item.title)) content->addWidget(card_label(theme, qstr(item.title), kRem, 600, CardRole::foreground, box));
    if (!blank(item.body)) content->addWidget(card_label(theme, qstr(item.body), kRem, 400, CardRole::foreground, box));
    if (item.url && !blank(*item.url)) {
      QPushButton* link = card_button(kit, theme, "carousel-url", number, qstr(*item.url), {}, ButtonLook::ghost, box);
      // Captures its own converted copy of the address, so the handler does not depend on the item
      // reference.
      QObject::connect(link, &QPushButton::clicked, this, [this, url = qstr(*item.url)] { views_.open_link(url); });
      content->addWidget(link);
    }
    col->addLayout(content);

    if (item.reply) {
      const core::CarouselReply& reply = *item.reply;
      auto* header = new QHBoxLayout();
      header->setSpacing(8);
      QLabel* avatar = card_label(theme, qstr(carousel_item_initials(reply.author_name, reply.author_handle)), kTiny,
                                  500, CardRole::foreground, box);
      avatar->setObjectName(QStringLiteral("carousel-reply-avatar"));
      avatar->setAlignment(Qt::AlignCenter);
      avatar->setFixedSize(24, 24);
      header->addWidget(avatar);
      // Falls back from the reply's own label to its author's name and then to the general word
      // "Reply".
      const QString label = !blank(reply.label) ? qstr(reply.label)
                            : !blank(reply.author_name) ? qstr(reply.author_name)
                                                        : card_tr("Reply");
      QLabel* head = card_label(theme, label, kSmall, 500, CardRole::muted_foreground, box);
      head->setObjectName(QStringLiteral("carousel-reply-label"));
      header->addWidget(head, 1);
      // Unlike the top button, this one is present even without a combined copy text; it then
      // copies just the reply body.
      header->addWidget(copy_button("carousel-copy-reply", number, copied, position,
                                    copy_text ? *copy_text : reply.body, box));
      col->addLayout(header);
      QLabel* text = card_label(theme, qstr(reply.body), kRem, 400, CardRole::foreground, box);
      // The indent of 32 is the 24 pixel avatar plus the spacing of 8, which lines the text up
      // with the label above it.
      text->setContentsMargins(32, 0, 0, 0);
      col->addWidget(text);
    }

    if (!item.actions.empty()) {
      auto* actions = new QHBoxLayout();
      actions->setSpacing(8);
      for (std::size_t a = 0; a < item.actions.size(); ++a) {
        const core::CardAction& action = item.actions[a];
        QPushButton* b = card_button(kit, theme, "carousel-act", number * 16 + a, qstr(action.label), {},
                                     ButtonLook::outline, box);
        // A link works on a card that is no longer interactive, while an action that only replies
        // is disabled there.
        b->setEnabled(action.url || (action.reply && interactive_));
        QObject::connect(b, &QPushButton::clicked, this, [this, action] { run_action(action); });
        actions->addWidget(b);
      }
      actions->addStretch(1);
      col->addLayout(actions);
    }
    // Takes up spare height, so a short item next to a taller one keeps its content at the top.
    col->addStretch(1);
    return box;
  }

  // A link wins when an action has both a link and a reply, and it returns without touching
  // refused_ or asking for a redraw. A reply checks interactive_ again, then records whether
  // send() accepted it; changed() is called for both results, so the busy notice can appear or go.
  void run_action(const core::CardAction& action) {
    if (action.url) {
      views_.open_link(qstr(*action.url));
      return;
    }
    if (!action.reply || !interactive_) return;
    refused_ = !views_.send(key_.thread, *action.reply);
    views_.changed(key_);
  }

  CardKey key_;
  core::CarouselCardData card_;
  // True after send() turned down the latest reply; it stays set until a later reply is accepted.
  bool refused_ = false;
};

}  // namespace

// The view gets its own copies of key and card, so the caller's objects need not outlive this
// call.
CardView* make_carousel_view(CardViews& views, const CardKey& key, const core::CarouselCardData& card,
                             std::string content, QWidget* parent) {
  return new CarouselView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
