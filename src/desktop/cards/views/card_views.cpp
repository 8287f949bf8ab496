/*
 * Keeps one widget per card key alive while transcript rows come and go around it. Rendering a
 * card finds or makes its view, wraps it in a new `CardSlot` and hands over the mode, which draws
 * only when something differs; when the row dies, the slot gives the view back. State changes end
 * in `changed`, which raises the revision, redraws the view and signals. Pictures and secret saves
 * run on the setup's runner and come back through its post, so their results reach the maps on the
 * UI thread.
 */
#include "desktop/cards/views/card_views.h"

#include "base/codec/codec.h"
#include "core/model/ui_cards/map_settings.h"
#include "core/model/images/svg_png_cache.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"
#include "desktop/conversation/reply_links.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// The row's holder of a card's retained widget. When the row goes, the
// card's widget is kept aside, hidden and parentless, instead of going
// with it. Kept aside under a parent shared by all cards instead, it would
// be slow to place again: moving a widget out of a window walks the whole
// focus chain of that window, all the cards kept aside.
class CardSlot : public QWidget {
 public:
  // The layout takes the view over from wherever it was, also from an older slot that still
  // exists. `show` is needed because a view that was kept aside has been hidden explicitly and
  // would stay so.
  CardSlot(CardView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("card-slot"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(view);
    view->show();
  }
  // Runs before QWidget's destructor deletes the children, so the view can still be taken out. The
  // parent check matters when a newer slot already took the view: without it, deleting the old row
  // would hide the card in its new row. The pointer is null when `CardViews` deleted the view
  // first.
  ~CardSlot() override {
    if (view_ && view_->parentWidget() == this) {
      view_->hide();
      view_->setParent(nullptr);
    }
  }

 private:
  QPointer<CardView> view_;
};

// `render`, with the picture it made decoded on the pool as well: the
// views draw it as it is, without reading the file on the UI thread. A
// file that does not decode is a failed picture.
CardPictures::Render decoding(CardPictures::Render render) {
  // The returned function runs on the runner, so it owns its copy of `render`. An empty `render`
  // counts as a failed picture, like one that returns nothing.
  return [render = std::move(render)](const std::string& svg,
                                      float scale) -> std::optional<CardPictures::Rendered> {
    auto rendered = render ? render(svg, scale) : std::nullopt;
    if (!rendered) return std::nullopt;
    QImage image(QString::fromStdString(rendered->path.string()));
    if (image.isNull()) return std::nullopt;
    // QPainter draws premultiplied ARGB without converting it first, so the conversion is paid
    // here on the pool. It comes before the size is taken, so `bytes` is what the picture holds in
    // memory: 400 × 200 pixels make 320000 bytes.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    return CardPictures::Rendered(std::move(rendered->path),
                                  std::make_shared<const DecodedPicture>(DecodedPicture{std::move(image)}),
                                  bytes);
  };
}

// The text `place` compares to tell whether a key still shows the same card.
std::string card_content(const core::UiCard& card) {
  auto json = base::codec::to_json(card);
  return json.ok() ? *json : std::string();
}

}  // namespace

CardViewsSetup app_card_views_setup(CardHost host, BuiltTheme theme) {
  CardViewsSetup setup;
  setup.host = std::move(host);
  setup.theme = std::move(theme);
  setup.runner = blocking_pool_runner();
  // Called from a pool thread, this queues `f` for the thread of `qApp`; called on the UI thread
  // itself, it runs `f` at once.
  setup.post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  setup.render = [](const std::string& svg, float scale) { return core::cached_svg_png(svg, scale); };
  setup.map_page = core::map_page_setting();
  return setup;
}

// -------------------------------------------------------------- CardView --

CardView::CardView(CardViews& views, std::string content, QWidget* parent)
    : QFrame(parent), views_(views), content_(std::move(content)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
}

// The first call draws whatever its arguments are, since `drawn_` starts false; the constructor
// can't draw, because `refresh` is pure virtual there. `redraw_when_placed` uses the same flag to
// get past the comparison.
void CardView::set_mode(bool interactive, const std::optional<std::string>& next_user_text) {
  if (drawn_ && interactive == interactive_ && next_user_text == next_user_text_) return;
  interactive_ = interactive;
  next_user_text_ = next_user_text;
  drawn_ = true;
  refresh();
}

// Called by a view's redraw: it clears the old content, the view fills the returned body, then
// `restore_focus` ends the redraw. The kept widgets must move to the card first, because deleting
// the old body deletes its children too.
QWidget* CardView::fresh_body(const std::vector<QWidget*>& kept) {
  refocus_.clear();
  for (QWidget* w : kept) {
    if (!w) continue;
    // Asked before `hide`, which takes the focus away from the widget.
    if (w->hasFocus()) refocus_ = w;
    w->hide();
    w->setParent(this);
  }
  if (body_) {
    body_->hide();
    layout()->removeWidget(body_);
    body_->deleteLater();  // a click handler of the old body may still run
  }
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("card-body"));
  layout()->addWidget(body);
  body_ = body;
  return body;
}

void CardView::restore_focus() {
  // `isVisibleTo` leaves the card's own ancestors out of account. A kept widget the new body did
  // not place is still hidden from `fresh_body` and gets no focus.
  if (refocus_ && refocus_->isVisibleTo(this)) refocus_->setFocus();
  refocus_.clear();
}

// ------------------------------------------------------------- CardViews --

CardViews::CardViews(CardViewsSetup setup, KitContext& kit, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), kit_(kit) {
  // Reads the runner, post and render from `setup_`, since the parameter has been moved from by
  // now.
  pictures_ = std::make_unique<CardPictures>(setup_.runner, setup_.post, decoding(setup_.render),
                                             [this] { refresh_pictures(); });
}

// Results still on their way hold a weak pointer to `alive_`; it expires with the members, and
// they then return without touching this object.
CardViews::~CardViews() {
  *alive_ = false;
  // The card widgets refer to this object: they go with it, also those
  // still placed in rows (their slots stay empty).
  auto drop = [](auto& views) {
    // Deleting a placed view takes it out of its slot and clears the slot's pointer, so the slot's
    // destructor later finds nothing to keep. An entry whose view is already gone holds null,
    // which `delete` accepts.
    for (auto& [key, view] : views) delete view.data();
    views.clear();
  };
  drop(views_);
  drop(detected_);
}

// Shared by cards and detected questions. The view is found or made, moved into a new slot and
// only then given its mode, so its drawing happens with a parent in place. Only the widget depends
// on `content`: the card state stored under the key is not touched here. `make` is called, if at
// all, before this returns.
template <class Key>
QWidget* CardViews::place(std::map<Key, QPointer<CardView>>& views, const Key& key,
                          const std::string& content, const std::function<CardView*(QWidget*)>& make,
                          bool interactive, const std::optional<std::string>& next_user_text,
                          QWidget* parent) {
  QPointer<CardView>& view = views[key];
  if (view && view->content() != content) {
    delete view.data();  // another card at this place: a fresh widget
    view.clear();
  }
  if (!view) view = make(nullptr);
  auto* slot = new CardSlot(view, parent);
  view->set_mode(interactive, next_user_text);
  return slot;
}

// Picks the factory by card type. The lambdas hold pointers into `card`, which is sound only
// because `place` calls them before returning; they must not be stored.
QWidget* CardViews::render_ui_card(const CardKey& key, const core::UiCard& card, bool interactive,
                                   const std::optional<std::string>& next_user_text, QWidget* parent) {
  const std::string content = card_content(card);
  std::function<CardView*(QWidget*)> make;
  if (const auto* c = card.get<core::ChoiceUiCard>()) {
    auto normalized = core::normalize_choice_card(*c);
    // The placeholder is not entered in `views_`, so nothing is retained for such a card.
    if (!normalized) return new QWidget(parent);  // no question with two usable options
    // The normalized card moves into the lambda because `normalized` ends with this block, before
    // `place` calls `make`.
    make = [this, key, n = std::move(*normalized), content](QWidget* p) {
      // Reply 1, card 2 gives number 1 × 32 + 2 = 34. The numbers of two replies stay apart as
      // long as the card index is below 32.
      return make_choice_view(*this, choice_key_of_card(key), key.reply * 32 + key.card, n, true, content, p);
    };
  } else if (const auto* s = card.get<core::SecretCardData>()) {
    make = [this, key, s, content](QWidget* p) { return make_secret_view(*this, key, *s, content, p); };
  } else if (const auto* f = card.get<core::FormCardData>()) {
    make = [this, key, f, content](QWidget* p) { return make_form_view(*this, key, *f, content, p); };
  } else if (const auto* t = card.get<core::TableCardData>()) {
    make = [this, key, t, content](QWidget* p) { return make_table_view(*this, key, *t, content, p); };
  } else if (card.get<core::ChartCardData>()) {
    make = [this, key, &card, content](QWidget* p) { return make_chart_view(*this, key, card, content, p); };
  } else if (card.get<core::MapCardData>()) {
    make = [this, key, &card, content](QWidget* p) { return make_map_view(*this, key, card, content, p); };
  } else if (const auto* r = card.get<core::CarouselCardData>()) {
    if (r->items.empty()) return new QWidget(parent);
    make = [this, key, r, content](QWidget* p) { return make_carousel_view(*this, key, *r, content, p); };
  } else {
    // Each type not named above is drawn as a widget card.
    make = [this, key, &card, content](QWidget* p) { return make_widget_view(*this, key, card, content, p); };
  }
  return place(views_, key, content, make, interactive, next_user_text, parent);
}

QWidget* CardViews::render_detected_choice(const std::string& thread, std::uint64_t reply,
                                           const core::NormalizedChoiceCard& card, bool interactive,
                                           const std::optional<std::string>& next_user_text,
                                           QWidget* parent) {
  const ChoiceKey key = detected_choice_key(thread, reply);
  // A detected question has no card JSON, so its comparison text is put together here. The control
  // characters mark where fields end, so keys and texts can't run together: "1" with "2x" differs
  // from "12" with "x". Whether several picks are allowed and which option is recommended are part
  // of it, so a change of either makes a new widget.
  std::string content = card.title + '\x1f' + card.footer;
  for (const auto& q : card.questions) {
    content += '\x1e' + q.prompt + (q.multi_select ? "\x1dm" : "\x1ds");
    for (const auto& o : q.options) content += '\x1f' + o.key + '\x1d' + o.text + (o.recommended ? "*" : "");
  }
  auto make = [this, key, reply, &card, content](QWidget* p) {
    // The reply number itself is the control number here, and the title is left out.
    return make_choice_view(*this, key, reply, card, false, content, p);
  };
  return place(detected_, key, content, make, interactive, next_user_text, parent);
}

void CardViews::retry_pending() {
  for (auto& [key, state] : secrets_) {
    const auto& message = state.pending_message();
    // The message stays pending unless the host took it. With two messages for one thread, the
    // second may be refused because the first set the agent working; it then waits for the next
    // call.
    if (message && setup_.host.send && setup_.host.send(key.thread, *message)) state.message_sent();
  }
}

void CardViews::set_theme(BuiltTheme theme) {
  if (theme == setup_.theme) return;
  // Stored before the redraws, which read it through `theme()`. Views kept aside are redrawn too.
  setup_.theme = std::move(theme);
  for (auto& [key, view] : views_)
    if (view) view->refresh();
  for (auto& [key, view] : detected_)
    if (view) view->refresh();
}

// Unlike `form`, looking up here adds no entry, so a card nobody touched stays without state.
FormCardState* CardViews::find_form(const CardKey& key) {
  auto found = forms_.find(key);
  return found == forms_.end() ? nullptr : &found->second;
}

SecretCardState* CardViews::find_secret(const CardKey& key) {
  auto found = secrets_.find(key);
  return found == secrets_.end() ? nullptr : &found->second;
}

// Returns a copy, or a default state for a card without an entry, which lets const code read it
// without creating one.
CarouselCardState CardViews::carousel_or_new(const CardKey& key) const {
  auto found = carousels_.find(key);
  return found == carousels_.end() ? CarouselCardState{} : found->second;
}

TableCardState CardViews::table_or_new(const CardKey& key) const {
  auto found = tables_.find(key);
  return found == tables_.end() ? TableCardState{} : found->second;
}

ChoiceCardState* CardViews::find_choice(const ChoiceKey& key) {
  auto found = choices_.find(key);
  return found == choices_.end() ? nullptr : &found->second;
}

std::optional<std::size_t> CardViews::carousel_copied(const CardKey& key) const {
  auto found = carousel_copied_.find(key);
  if (found == carousel_copied_.end()) return std::nullopt;
  return found->second;
}

void CardViews::copy_carousel_item(const CardKey& key, std::size_t item, const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  carousel(key);  // the copy makes the card's entry
  // Marked before `changed`, so the redraw already shows the copy.
  carousel_copied_[key] = item;
  changed(key);
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(kCardCopiedFor, this, [this, alive, key, item] {
    if (alive.expired()) return;
    auto found = carousel_copied_.find(key);
    // A newer copy owns the mark now: after item 0 and then item 2, the timer of item 0 finds 2
    // and leaves it.
    if (found == carousel_copied_.end() || found->second != item) return;
    carousel_copied_.erase(found);
    changed(key);
  });
}

void CardViews::copy_table_text(const CardKey& key, const std::string& kind, const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  // One value per table, so copying Markdown also ends the mark on the CSV button. The timer below
  // clears it only if it still names its own `kind`.
  table(key).copied = kind;
  changed(key);
  QTimer::singleShot(kCardCopiedFor, this, [this, key, kind] {
    auto found = tables_.find(key);
    if (found == tables_.end() || found->second.copied != kind) return;
    found->second.copied.reset();
    changed(key);
  });
}

void CardViews::copy_widget_html(const CardKey& key, const std::string& html) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(html), QClipboard::Clipboard);
  copied_widgets_.insert(key);
  changed(key);
  QTimer::singleShot(kCardCopiedFor, this, [this, key] {
    // After two quick copies the first timer clears the mark; the second erases nothing and skips
    // the redraw.
    if (copied_widgets_.erase(key) > 0) changed(key);
  });
}

void CardViews::open_link(const QString& link) const {
  if (setup_.host.open_link) {
    setup_.host.open_link(link);
    return;
  }
  const LinkChoice c = reply_link_choice(link, std::nullopt, false);
  // Without a host rule, targets of the other kinds are dropped silently.
  if (c.kind == LinkChoice::Kind::OpenExternal) QDesktopServices::openUrl(QUrl(c.target));
}

void CardViews::save_secrets(std::function<base::Result<core::SavedSecrets>()> job,
                             std::function<void(base::Result<core::SavedSecrets>)> done) {
  std::weak_ptr<bool> alive = alive_;
  // `mutable` lets the queued call move `job` and `done` on, so each entry can run just once.
  saves_.push_back([this, alive, job = std::move(job), done = std::move(done)]() mutable {
    run_blocking<core::SavedSecrets>(setup_.runner, setup_.post, std::move(job),
                                     [this, alive, done = std::move(done)](base::Result<core::SavedSecrets> r) {
                                       if (alive.expired()) return;
                                       // Cleared before `done`, so a save that `done` asks for can
                                       // start right away. If one did, `start_next_save` below
                                       // finds `saving_` set and returns. The queue also moves on
                                       // after a failed save.
                                       saving_ = false;
                                       done(std::move(r));
                                       start_next_save();
                                     });
  });
  start_next_save();
}

// Starts the oldest waiting save unless one is running. The flag is set and the entry taken off
// the queue before the call, so a runner that finishes at once can come back in here.
void CardViews::start_next_save() {
  if (saving_ || saves_.empty()) return;
  saving_ = true;
  auto next = std::move(saves_.front());
  saves_.pop_front();
  next();
}

bool CardViews::send(const std::string& thread, const std::string& text) const {
  return setup_.host.send && setup_.host.send(thread, text);
}

void CardViews::touched() {
  ++revision_;
  Q_EMIT cards_changed();
}

void CardViews::changed(const CardKey& key) {
  // Raised first, so whoever reads the revision during the redraw or the signal sees the new
  // number. The signal comes last because listeners may measure the redrawn card. State may change
  // for a key without a widget; then only the redraw is skipped.
  ++revision_;
  if (auto found = views_.find(key); found != views_.end() && found->second) found->second->refresh();
  Q_EMIT cards_changed();
}

void CardViews::changed(const ChoiceKey& key) {
  ++revision_;
  // A set `segment` means the choice belongs to a card, whose widget lies in `views_` under the
  // matching card key; without it the question was detected in text and lies in `detected_`.
  if (key.segment) {
    const CardKey card{key.thread, key.reply, *key.segment};
    if (auto found = views_.find(card); found != views_.end() && found->second) found->second->refresh();
  } else if (auto found = detected_.find(key); found != detected_.end() && found->second) {
    found->second->refresh();
  }
  Q_EMIT cards_changed();
}

void CardViews::refresh_pictures() {
  // Only the cards whose placeholder waited for a picture draw again, and
  // only those in shown rows now; those kept aside draw when a row places
  // them again (a long transcript keeps hundreds).
  std::vector<QWidget*> redrawn;
  for (auto& [key, view] : views_) {
    if (!view || !view->shows_picture() || !view->picture_arrived()) continue;
    // No parent means the view is kept aside, since its slot's destructor took it out.
    if (!view->parentWidget()) {
      view->redraw_when_placed();
    } else {
      view->refresh();
      redrawn.push_back(view.data());
    }
  }
  // The revision stays as it is, because a picture is no card state.
  if (!redrawn.empty()) Q_EMIT pictures_drawn(redrawn);
}

}  // namespace mirvane::desktop
