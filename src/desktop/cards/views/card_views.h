// The cards under agent replies as widgets: one retained widget per card
// key, kept across redraws of the transcript (its inputs keep their texts,
// a carousel its page, a table its sort) and drawn again whenever one of
// its states changes. The card states live here, keyed like the widgets.
//
// The conversation view places a card with `render_ui_card` (or a choice
// question found in a reply's text with `render_detected_choice`); the
// returned widget is a slot that hosts the card's retained widget and may
// be destroyed with its row at any time. Answers leave the cards only
// through `CardHost::send`; a card locks only when the thread took the
// answer, and otherwise shows that the agent is still working.
//
// UI thread only. Secrets are saved on the blocking pool, one at a time.
#pragma once

#include "core/model/ui_cards/choice_normalize.h"
#include "core/links/fs_ops/secrets_env.h"
#include "core/model/ui_cards/ui_card.h"
#include "desktop/cards/card_key.h"
#include "desktop/cards/card_pictures.h"
#include "desktop/cards/carousel_model.h"
#include "desktop/cards/choice_card_state.h"
#include "desktop/cards/data_card_texts.h"
#include "desktop/cards/form_card_state.h"
#include "desktop/cards/secret_card_state.h"
#include "desktop/cards/table_order.h"
#include "desktop/kit/kit_context.h"
#include "desktop/service/blocking_job.h"
#include "desktop/theme/theme_build.h"

#include <QFrame>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mirvane::desktop {

// What the cards ask of the conversation view that hosts them.
struct CardHost {
  // Sends `text` as the user's next message in `thread`; false when the
  // thread refused it (its agent, or its group's, is working).
  std::function<bool(const std::string& thread, const std::string& text)> send;
  // Whether `thread` would take a message now (asked before a secrets card
  // writes its file).
  std::function<bool(const std::string& thread)> can_send;
  // A link of a card (a carousel item or action, a map marker), by the
  // conversation view's link rule. Without one, only web and mail links
  // open, in the system's handler.
  std::function<void(const QString& link)> open_link;
  // A card's open button: show it in the side area's interactive surface.
  std::function<void(const core::UiCard& card, const std::string& title, const std::string& thread)>
      open_card;
  // The folder a secrets card of `thread` writes into: the thread's local
  // folder; nothing for a thread on another device or without a folder.
  std::function<std::optional<std::filesystem::path>(const std::string& thread)> workspace;
};

// A chart or map picture decoded on the pool, drawn as it is.
struct DecodedPicture {
  QImage image;
};

struct CardViewsSetup {
  CardHost host;
  BuiltTheme theme;
  BlockingRunner runner;
  Post post;
  // Renders a chart or map picture into a PNG file (`core::cached_svg_png`
  // in the app); runs on `runner`, where the file is then decoded.
  CardPictures::Render render;
  std::string map_page = std::string(core::kDefaultMapPage);
};

// The app's setup: jobs on the core runtime's blocking pool, results on
// the UI thread, pictures in the app home's "ui-cache".
CardViewsSetup app_card_views_setup(CardHost host, BuiltTheme theme);

class CardViews;

// The widget of one card. Draws itself again from the card and its state
// with `refresh`; inputs that must keep their texts live across redraws.
class CardView : public QFrame {
  Q_OBJECT

 public:
  CardView(CardViews& views, std::string content, QWidget* parent);
  virtual void refresh() = 0;
  // Chart and map cards draw again when a picture became ready.
  virtual bool shows_picture() const { return false; }
  // Whether the card drew a placeholder for a picture that is no longer
  // pending (it is ready or failed, or left the table).
  virtual bool picture_arrived() const { return false; }

  // The card's encoded JSON: a card that changed gets a new widget.
  const std::string& content() const { return content_; }
  // Whether the card takes answers now, and the user message after it;
  // draws again when either changed.
  void set_mode(bool interactive, const std::optional<std::string>& next_user_text);
  // Draws again the next time a row places it (`set_mode`): for a card
  // kept aside while its row is not shown.
  void redraw_when_placed() { drawn_ = false; }

 protected:
  // A new, empty body replacing the drawn one (deleted once control is
  // back in the event loop). `kept` widgets are taken out of the old body
  // first; the caller places those it shows again.
  QWidget* fresh_body(const std::vector<QWidget*>& kept);
  // Gives the focus back to the kept widget that had it before the redraw.
  void restore_focus();
  CardViews& views_;
  bool interactive_ = false;
  std::optional<std::string> next_user_text_;
  bool drawn_ = false;

 private:
  std::string content_;
  QPointer<QWidget> body_;
  QPointer<QWidget> refocus_;
};

class CardViews : public QObject {
  Q_OBJECT

 public:
  CardViews(CardViewsSetup setup, KitContext& kit, QObject* parent = nullptr);
  ~CardViews() override;

  // The widget of the card `key` in a new slot under `parent`. The card's
  // retained widget moves into the slot; a changed card or `interactive`
  // draws it again. `next_user_text`: the user message that opened the
  // thread's next turn, which may answer a choice card.
  QWidget* render_ui_card(const CardKey& key, const core::UiCard& card, bool interactive,
                          const std::optional<std::string>& next_user_text, QWidget* parent);
  // The choice question found in the plain text of reply `reply`.
  QWidget* render_detected_choice(const std::string& thread, std::uint64_t reply,
                                  const core::NormalizedChoiceCard& card, bool interactive,
                                  const std::optional<std::string>& next_user_text, QWidget* parent);

  // Sends the messages of saved secrets cards that waited for their
  // thread to be idle. The conversation view calls it when a turn ends.
  void retry_pending();
  // Draws every card again in another theme; the same theme again changes
  // nothing, so the window may hand it over with every card it places.
  void set_theme(BuiltTheme theme);

  // Raised after every change of any card state.
  std::uint64_t revision() const { return revision_; }

  // ------------------------------------------------ for the card views --
  const BuiltTheme& theme() const { return setup_.theme; }
  KitContext& kit() { return kit_; }
  const CardHost& host() const { return setup_.host; }
  const std::string& map_page() const { return setup_.map_page; }
  CardPictures& pictures() { return *pictures_; }

  FormCardState& form(const CardKey& key) { return forms_[key]; }
  FormCardState* find_form(const CardKey& key);
  SecretCardState& secret(const CardKey& key) { return secrets_[key]; }
  SecretCardState* find_secret(const CardKey& key);
  CarouselCardState& carousel(const CardKey& key) { return carousels_[key]; }
  CarouselCardState carousel_or_new(const CardKey& key) const;
  TableCardState& table(const CardKey& key) { return tables_[key]; }
  TableCardState table_or_new(const CardKey& key) const;
  ChoiceCardState& choice(const ChoiceKey& key) { return choices_[key]; }
  ChoiceCardState* find_choice(const ChoiceKey& key);

  // The carousel item that shows "Copied", and the widget cards that do.
  std::optional<std::size_t> carousel_copied(const CardKey& key) const;
  bool widget_copied(const CardKey& key) const { return copied_widgets_.count(key) > 0; }
  // Puts `text` on the clipboard and marks the item, table button or
  // widget as copied for a while; a later mark is never cleared by an
  // earlier copy's timer (except a widget's, which ends with its first).
  void copy_carousel_item(const CardKey& key, std::size_t item, const std::string& text);
  void copy_table_text(const CardKey& key, const std::string& kind, const std::string& text);
  void copy_widget_html(const CardKey& key, const std::string& html);

  void open_link(const QString& link) const;

  // Writes a secrets card's values on the blocking pool after any save
  // still running; `done` runs on the UI thread.
  void save_secrets(std::function<base::Result<core::SavedSecrets>()> job,
                    std::function<void(base::Result<core::SavedSecrets>)> done);

  // Sends `text` to `thread` through the host; false when refused.
  bool send(const std::string& thread, const std::string& text) const;
  // A state changed that the card's widget already shows (typing): raise
  // the revision only.
  void touched();
  // A state changed: raise the revision, draw the card's widget again.
  void changed(const CardKey& key);
  void changed(const ChoiceKey& key);

 Q_SIGNALS:
  // Some card state changed (a card may have changed its height).
  void cards_changed();
  // Shown cards drew a picture that became ready, in place (their
  // heights may have changed; nothing else did).
  void pictures_drawn(const std::vector<QWidget*>& cards);

 private:
  template <class Key>
  QWidget* place(std::map<Key, QPointer<CardView>>& views, const Key& key, const std::string& content,
                 const std::function<CardView*(QWidget*)>& make, bool interactive,
                 const std::optional<std::string>& next_user_text, QWidget* parent);
  void refresh_pictures();
  void start_next_save();

  CardViewsSetup setup_;
  KitContext& kit_;
  std::unique_ptr<CardPictures> pictures_;
  std::map<CardKey, QPointer<CardView>> views_;
  std::map<ChoiceKey, QPointer<CardView>> detected_;

  std::map<CardKey, FormCardState> forms_;
  std::map<CardKey, SecretCardState> secrets_;
  std::map<CardKey, CarouselCardState> carousels_;
  std::map<CardKey, std::size_t> carousel_copied_;
  std::map<CardKey, TableCardState> tables_;
  std::set<CardKey> copied_widgets_;
  std::map<ChoiceKey, ChoiceCardState> choices_;
  std::uint64_t revision_ = 0;

  bool saving_ = false;
  std::deque<std::function<void()>> saves_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
