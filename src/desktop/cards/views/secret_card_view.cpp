// The secrets card: masked inputs whose values go only into the
// environment file, written on the blocking pool; the thread learns the
// file and the keys.

#include "core/model/i18n/i18n.h"
#include "core/model/white_space.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mirvane::desktop {

namespace {

// Shows a form with one masked input per secret field, or the saved file and its keys once the
// values are written. refresh() rebuilds everything around the inputs, which live in inputs_ and
// are carried from one body to the next so that typed text survives. save() checks the entries and
// the thread, hands copies to a background write and returns; the reply records an error or the
// saved result in the shared SecretCardState, and tries to send the pending message. That state is
// found by key through CardViews, so it can outlast the view, while saving_ and refused_ belong to
// the view alone.
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// The chip stays on one line so that a long key is not broken. The caller picks the background,
// because the chip sits beside a field label in the form and beside the file path after saving.
QLabel* key_chip(const BuiltTheme& theme, const std::string& key, CardRole background, double alpha,
                 QWidget* parent) {
  QLabel* chip = card_label(theme, qstr(key), kTiny, 400, CardRole::muted_foreground, parent);
  chip->setWordWrap(false);
  chip->setObjectName(QStringLiteral("secret-key-chip"));
  chip->setStyleSheet(QStringLiteral("QLabel#secret-key-chip{padding:1px 6px;border-radius:5px;background:%1;}")
                          .arg(card_css(theme, background, alpha)));
  return chip;
}

class SecretView : public CardView {
 public:
  SecretView(CardViews& views, CardKey key, core::SecretCardData card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {
    setObjectName(card_object_name("secret-card", card_number(key_)));
  }

  void refresh() override {
    if (interactive_) {
      // The result is dropped: the call is there so that find_secret(), below and in save(), has a
      // state to return. A card that is not interactive skips it, and the code below accepts a
      // null state.
      views_.secret(key_);
      make_inputs();
    }
    // Hands the live inputs to fresh_body so that they are not lost with the old body. Their text
    // exists nowhere else in this view.
    std::vector<QWidget*> kept;
    for (auto& [k, input] : inputs_) kept.push_back(input);
    QWidget* body = fresh_body(kept);
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    const SecretCardState* state = views_.find_secret(key_);
    // No state counts as not saved, so past this point `saved` also implies that `state` is not
    // null.
    const bool saved = state && state->saved();

    auto* box = new CardBox(body);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->addWidget(box);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(12);
    style_card_box(box, theme, saved ? CardRole::success : CardRole::border, saved ? 0.45 : 1.0,
                   CardRole::muted_background, 0.32, 12);

    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(8);
    title_row->addWidget(card_icon(kit, theme, "lock", 16, saved ? CardRole::success : CardRole::accent, box));
    title_row->addWidget(card_label(theme, blank(card_.title) ? card_tr("Secrets") : qstr(card_.title), kRem, 500,
                                    CardRole::foreground, box),
                         1);
    col->addLayout(title_row);
    if (!blank(card_.description))
      col->addWidget(card_label(theme, qstr(card_.description), kSmall, 400, CardRole::muted_foreground, box));

    auto* badge = new CardBox(box);
    badge->setObjectName(QStringLiteral("secret-privacy"));
    badge->set_look(card_color(theme, CardRole::success, 0.22), card_color(theme, CardRole::success, 0.08), 6);
    auto* badge_row = new QHBoxLayout(badge);
    badge_row->setContentsMargins(8, 6, 8, 6);
    badge_row->setSpacing(8);
    badge_row->addWidget(card_icon(kit, theme, "shield-check", 14, CardRole::success, badge));
    badge_row->addWidget(card_label(theme, card_tr("Saved locally, never sent into chat history"), kSmall, 400,
                                    CardRole::muted_foreground, badge),
                         1);
    col->addWidget(badge);

    if (saved) {
      const core::SavedSecrets& s = *state->saved_secrets();
      auto* row = new QHBoxLayout();
      row->setSpacing(8);
      row->addWidget(card_icon(kit, theme, "circle-check", 16, CardRole::success, box));
      QLabel* to = card_label(theme,
                              qstr(core::i18n_translate_fmt("Saved to {path}", {{"path", s.display_path}})),
                              kRem, 400, CardRole::success, box);
      to->setObjectName(QStringLiteral("secret-saved"));
      row->addWidget(to);
      for (const std::string& k : s.keys) row->addWidget(key_chip(theme, k, CardRole::muted_background, 1.0, box));
      row->addStretch(1);
      col->addLayout(row);
    } else {
      // A field without an input still shows its label, key and hint. That is the look of a card
      // that has not been interactive in this view.
      for (const core::SecretField& field : card_.fields) {
        auto* block = new QVBoxLayout();
        block->setSpacing(4);
        QHBoxLayout* head =
            field_label_row(theme, qstr(blank(field.label) ? field.key : field.label), field.required, box);
        head->addWidget(key_chip(theme, field.key, CardRole::card_background, 0.8, box));
        block->addLayout(head);
        if (auto found = inputs_.find(field.key); found != inputs_.end()) {
          // Locked while a write runs: a successful one clears the inputs, and anything typed in
          // the meantime would vanish with the rest.
          found->second->setEnabled(interactive_ && !saving_);
          block->addWidget(found->second);
          // make_inputs leaves a new input hidden until it has a place in a layout, which it has
          // from here on.
          found->second->show();
        }
        if (!blank(field.hint))
          block->addWidget(card_label(theme, qstr(field.hint), kTiny, 400, CardRole::muted_foreground, box));
        col->addLayout(block);
      }
    }

    // error_ is replaced on each refresh because the earlier label belonged to the previous body.
    // The refusal note is dropped once the secrets are saved.
    error_ = add_answer_notes(col, theme, state ? state->error() : std::nullopt, u"secret-error", refused_ && !saved,
                              box);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    QLabel* target = card_label(theme, qstr(core::i18n_translate_fmt("Target file: {path}", {{"path", target_line()}})),
                                kTiny, 400, CardRole::muted_foreground, box);
    target->setObjectName(QStringLiteral("secret-target"));
    footer->addWidget(target, 1);
    // The old button went with the old body. Without the reset, a saved or inactive card would
    // leave update_controls() with a stale pointer.
    save_ = nullptr;
    if (interactive_ && !saved) {
      save_ = card_button(kit, theme, "secret-save", card_number(key_), card_tr("Save securely"), "lock",
                          ButtonLook::primary, box);
      QObject::connect(save_, &QPushButton::clicked, this, [this] { save(); });
      footer->addWidget(save_);
    }
    col->addLayout(footer);
    // Has to follow the creation of save_, since this call decides whether the new button starts
    // enabled.
    update_controls();
    // Comes last, when the kept inputs are back in the layout and can take the focus again.
    restore_focus();
  }

 private:
  // Empty both when the host supplies no workspace callback and when the callback has none for
  // this thread.
  std::optional<std::filesystem::path> workspace() const {
    const auto& ws = views_.host().workspace;
    return ws ? ws(key_.thread) : std::nullopt;
  }

  // For display only: the write receives the workspace and the card's file name and not this text.
  // If the target cannot be resolved, the line falls back to ".env".
  std::string target_line() const {
    auto target = core::resolve_secret_env_target(workspace(), card_.target_env_file);
    return target.ok() ? target->display_path : std::string(".env");
  }

  void make_inputs() {
    for (const core::SecretField& field : card_.fields) {
      // Runs on every interactive refresh, so existing inputs are passed over with their text
      // intact. Two fields with the same key share one input.
      if (inputs_.count(field.key) > 0) continue;
      auto* input = new QLineEdit(this);
      input->setObjectName(QStringLiteral("secret-input:") + qstr(field.key));
      input->setEchoMode(QLineEdit::Password);
      input->setPlaceholderText(blank(field.placeholder) ? card_tr("Enter value\u2026") : qstr(field.placeholder));
      add_reveal_toggle(views_.kit(), views_.theme(), input);
      input->hide();
      // An edit withdraws the old error by hiding its label in place, which avoids rebuilding the
      // card under the user's cursor. The button is then judged against the new text.
      QObject::connect(input, &QLineEdit::textChanged, this, [this] {
        SecretCardState& s = views_.secret(key_);
        if (s.error()) {
          s.clear_error();
          if (error_) error_->hide();
        }
        update_controls();
        views_.touched();
      });
      inputs_.emplace(field.key, input);
    }
  }

  // The inputs' texts by field key, read when needed and never kept.
  std::map<std::string, std::string> texts() const {
    std::map<std::string, std::string> out;
    for (const auto& [k, input] : inputs_) out.emplace(k, input->text().toStdString());
    return out;
  }

  // Changes just the button, so it is cheap enough for each keystroke. A card without a Save
  // button has save_ null and is left alone.
  void update_controls() {
    if (save_) save_->setEnabled(!saving_ && core_can_save());
  }

  bool core_can_save() const { return secret_card_can_save(card_, texts()); }

  void save() {
    SecretCardState* state = views_.find_secret(key_);
    // A click may come after the card has moved on, so the conditions are tested again here.
    // saving_ keeps a second click from starting another write.
    if (!state || state->saved() || saving_ || !interactive_) return;
    SecretEntries entries = secret_entries(card_, texts());
    // The variant holds either the entries or a string. A string means that nothing can be written
    // yet, and it becomes the card's error.
    if (const auto* missing = std::get_if<std::string>(&entries)) {
      state->set_error(*missing);
      views_.changed(key_);
      return;
    }
    // The thread must be able to take the message before anything is
    // written; a busy thread leaves the values in the inputs.
    const auto& can_send = views_.host().can_send;
    // A host without can_send refuses nothing. Assigning on each attempt also removes an earlier
    // refusal once the thread accepts messages.
    refused_ = can_send && !can_send(key_.thread);
    if (refused_) {
      views_.changed(key_);
      return;
    }
    // Set before changed(), so that the refresh it leads to already shows the inputs and the
    // button disabled.
    saving_ = true;
    views_.changed(key_);
    CardViews* views = &views_;
    // The view may be destroyed before the reply arrives. The QPointer then turns null and the
    // view's part is skipped, while the state is still updated through `views`, which must outlive
    // the write.
    QPointer<SecretView> self(this);
    views_.save_secrets(
        [workspace = workspace(), target = card_.target_env_file,
         entries = std::get<std::vector<core::SecretEntry>>(std::move(entries))] {
          // Works on captured copies alone, because it runs away from the UI thread and must not
          // touch the view or its inputs.
          return core::write_secrets_env_file(workspace, target, entries);
        },
        [views, self, key = key_](base::Result<core::SavedSecrets> r) {
          SecretCardState& s = views->secret(key);
          // Cleared for both outcomes. After a failure the inputs keep their text and can be sent
          // again as they are.
          if (self) self->saving_ = false;
          if (!r.ok()) {
            s.set_error(r.error().message());
          } else {
            if (self) self->clear_inputs();
            s.saved_to(std::move(*r));
            // A turn that began meanwhile keeps the message until the thread is idle.
            if (s.pending_message() && views->send(key.thread, *s.pending_message())) s.message_sent();
          }
          views->changed(key);
        });
  }

  void clear_inputs() {
    // Clearing an input that holds text emits textChanged, so the handler from make_inputs runs
    // for each of them.
    for (auto& [k, input] : inputs_) input->clear();
  }

  CardKey key_;
  core::SecretCardData card_;
  // One input per field key, created on demand and kept for the life of the view. The map refers
  // to the inputs; Qt's parent chain owns them.
  std::map<std::string, QLineEdit*> inputs_;
  QPushButton* save_ = nullptr;
  QLabel* error_ = nullptr;
  // Whether the last attempt was turned away because the thread could not take a message. It is
  // separate from the state's error, so editing a value does not clear it.
  bool refused_ = false;
  bool saving_ = false;
};

}  // namespace

CardView* make_secret_view(CardViews& views, const CardKey& key, const core::SecretCardData& card,
                           std::string content, QWidget* parent) {
  return new SecretView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
