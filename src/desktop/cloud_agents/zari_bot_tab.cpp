/*
 * Shows the state of the webhook-bot model as widgets and turns clicks and typing into calls on
 * that model. The constructor builds the fixed parts once and then follows the model; from there
 * each change of the model runs refresh, which sets visibility, texts and enabled states, and
 * builds the bot cards anew. Handlers do not change the view to show a result: they call the model
 * and wait for its next change. Writes by refresh to the switch and the input fields are made with
 * signals blocked, so that drawing does not come back to the model as user input.
 */
#include "desktop/cloud_agents/zari_bot_tab.h"

#include "desktop/kit/avatar.h"
#include "desktop/menu/popup_menus.h"
#include "desktop/settings/page_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* muted(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QLabel* semibold(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  return l;
}

QString auth_mode_label(core::AuthMode mode) {
  return tr_text(mode == core::AuthMode::standard_webhooks ? "Standard Webhooks (HMAC)" : "Bearer Token");
}

}  // namespace

ZariBotTab::ZariBotTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent)
    : ModelTab(std::move(deps), std::move(device), parent) {
  setObjectName("zari-bot-tab");
  KitContext* kit = deps_.kit;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  error_ = error_box(this, "zari-bot-error");
  col->addWidget(error_);
  loading_ = muted(this, tr_text("Loading…"));
  loading_->setObjectName("zari-loading");
  col->addWidget(loading_);
  retry_load_ = button(this, "zari-retry-load", "Retry");
  set_icon(retry_load_, kit, "refresh-cw");
  connect(retry_load_, &QPushButton::clicked, this, [this] { model_->load(); });
  col->addWidget(retry_load_, 0, Qt::AlignLeft);

  sign_in_ = card_frame(this, "zari-sign-in");
  {
    auto* row = new QHBoxLayout();
    row->addWidget(zari_bot_logo(sign_in_, kit));
    auto* lines = new QVBoxLayout();
    lines->addWidget(semibold(sign_in_, tr_text("Sign in to enable Zari Bot")));
    sign_in_hint_ = muted(sign_in_, {});
    sign_in_hint_->setObjectName("zari-sign-in-hint");
    lines->addWidget(sign_in_hint_);
    row->addLayout(lines, 1);
    go_cloud_ = button(sign_in_, "zari-go-cloud-account", "Go to Cloud account");
    go_cloud_->setDefault(true);
    connect(go_cloud_, &QPushButton::clicked, this, [this] {
      if (deps_.open_cloud_account) deps_.open_cloud_account();
    });
    row->addWidget(go_cloud_);
    // The cast relies on card_frame having installed a QVBoxLayout; the same holds for the other
    // cards below, so a change of layout there has to be made here too.
    static_cast<QVBoxLayout*>(sign_in_->layout())->addLayout(row);
  }
  col->addWidget(sign_in_);

  header_ = card_frame(this, "zari-header");
  {
    auto* row = new QHBoxLayout();
    row->addWidget(zari_bot_logo(header_, kit));
    auto* lines = new QVBoxLayout();
    auto* title_row = new QHBoxLayout();
    title_row->addWidget(semibold(header_, tr_text("Zari Bot")));
    dot_ = state_dot(header_, "zari-state-dot");
    title_row->addWidget(dot_);
    status_ = muted(header_, {});
    status_->setObjectName("zari-state");
    status_->setWordWrap(false);
    title_row->addWidget(status_);
    title_row->addStretch(1);
    lines->addLayout(title_row);
    lines->addWidget(muted(header_, tr_text("Chat with Zari Bot or Cursor Automations via webhook relay.")));
    row->addLayout(lines, 1);
    enabled_ = new QCheckBox(header_);
    enabled_->setObjectName("zari-bot-enabled");
    // The switch keeps the stored position until the reply moves it.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
      {
        // The checkbox has already flipped itself when clicked arrives, so it is put back first.
        // Example: a click on a switch that is off arrives with on = true, the box goes back to
        // unchecked, and the model is asked for true. If the request fails, the box already shows
        // the stored state.
        const QSignalBlocker block(enabled_);
        enabled_->setChecked(!on);
      }
      model_->set_enabled(on);
    });
    row->addWidget(enabled_);
    static_cast<QVBoxLayout*>(header_->layout())->addLayout(row);
  }
  col->addWidget(header_);

  notice_row_ = new QWidget(this);
  notice_row_->setObjectName("zari-notice-row");
  {
    auto* row = new QHBoxLayout(notice_row_);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(icon_label(notice_row_, kit, "check", 14, QColor(kSuccessColour)));
    notice_ = new QLabel(notice_row_);
    notice_->setObjectName("zari-notice");
    row->addWidget(notice_, 1);
    auto* dismiss = new QPushButton(notice_row_);
    dismiss->setObjectName("dismiss-zari-note");
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    set_icon(dismiss, kit, "x", 13);
    // set_icon does nothing without a kit, and a flat button with neither icon nor text could not
    // be seen.
    if (!kit) dismiss->setText(QStringLiteral("×"));
    connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismiss_notice(); });
    row->addWidget(dismiss);
  }
  col->addWidget(notice_row_);

  editor_ = build_editor();
  col->addWidget(editor_);

  list_ = new QWidget(this);
  list_->setObjectName("zari-bot-list");
  new QVBoxLayout(list_);
  list_->layout()->setContentsMargins(0, 0, 0, 0);
  col->addWidget(list_);
  col->addStretch(1);

  // Has to stay last: it calls refresh straight away, and refresh uses the widgets created above,
  // those of build_editor included, without checking them for null.
  follow_model();
}

// Runs once, from the constructor. The setup prompt is read from the model here and not again,
// while the title, the copy button's text and the chosen method are left blank for refresh to fill
// whenever the editor is open.
QWidget* ZariBotTab::build_editor() {
  KitContext* kit = deps_.kit;
  QFrame* editor = card_frame(this, "zari-bot-editor");
  auto* col = static_cast<QVBoxLayout*>(editor->layout());
  editor_title_ = semibold(editor, {});
  editor_title_->setObjectName("zari-editor-title");
  col->addWidget(editor_title_);

  QFrame* prompt = card_frame(editor, "zari-setup-prompt");
  auto* prompt_col = static_cast<QVBoxLayout*>(prompt->layout());
  auto* prompt_head = new QHBoxLayout();
  auto* prompt_titles = new QVBoxLayout();
  prompt_titles->addWidget(new QLabel(tr_text("Zari Bot Setup Prompt"), prompt));
  prompt_titles->addWidget(muted(prompt, tr_text("Copy and send to your Zari Bot to create the webhook and enable "
                                                 "automatic replies back to Mirvane.")));
  prompt_head->addLayout(prompt_titles, 1);
  copy_prompt_ = new QPushButton(prompt);
  copy_prompt_->setObjectName("copy-zari-setup-prompt");
  connect(copy_prompt_, &QPushButton::clicked, this, [this] { model_->copy_setup_prompt(); });
  prompt_head->addWidget(copy_prompt_, 0, Qt::AlignTop);
  prompt_col->addLayout(prompt_head);
  auto* prompt_text = new QLabel(qs(model_->setup_prompt()), prompt);
  prompt_text->setObjectName("zari-setup-prompt-text");
  prompt_text->setWordWrap(true);
  prompt_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  prompt_col->addWidget(prompt_text);
  col->addWidget(prompt);

  // Makes one plain input whose text goes to the model method given as a member pointer.
  // textChanged also fires for texts set by code, which is why refresh blocks signals while it
  // fills the fields. With no form open the text is dropped. Return in the field saves, like the
  // Save button.
  auto field = [this, editor](const char* name, void (ZariBotsModel::*type)(std::string)) {
    auto* e = new QLineEdit(editor);
    e->setObjectName(name);
    e->setClearButtonEnabled(true);
    connect(e, &QLineEdit::textChanged, this, [this, type](const QString& t) {
      if (model_->form()) (model_.get()->*type)(t.toStdString());
    });
    connect(e, &QLineEdit::returnPressed, this, [this] { model_->save(); });
    return e;
  };
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel(tr_text("Bot Name"), editor), 0, 0);
  grid->addWidget(new QLabel(tr_text("Description (optional)"), editor), 0, 1);
  name_ = field("zari-bot-name", &ZariBotsModel::type_name);
  name_->setPlaceholderText(QStringLiteral("Zari Assistant"));
  grid->addWidget(name_, 1, 0);
  description_ = field("zari-bot-description", &ZariBotsModel::type_description);
  description_->setPlaceholderText(tr_text("Description (optional)"));
  grid->addWidget(description_, 1, 1);
  grid->addWidget(new QLabel(tr_text("Webhook POST URL"), editor), 2, 0, 1, 2);
  url_ = field("zari-bot-url", &ZariBotsModel::type_url);
  url_->setPlaceholderText(QStringLiteral("https://…"));
  grid->addWidget(url_, 3, 0, 1, 2);
  grid->addWidget(new QLabel(tr_text("Auth Method"), editor), 4, 0);
  grid->addWidget(new QLabel(tr_text("Secret / Key"), editor), 4, 1);
  auth_mode_ = new QPushButton(editor);
  auth_mode_->setObjectName("zari-auth-mode");
  auto* menu = new QMenu(auth_mode_);
  menu->setObjectName("zari-auth-mode-menu");
  // Filled each time it opens, not once, because the method can change without the menu: typing a
  // secret with the standard-webhooks prefix switches it in the model.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    const uint8_t current =
        model_->auth_mode() == core::AuthMode::standard_webhooks ? kWebhookAuthHmac : kWebhookAuthBearer;
    webhook_auth_menu(menu, current, this, [this](uint8_t mode) {
      model_->choose_auth_mode(mode == kWebhookAuthHmac ? core::AuthMode::standard_webhooks : core::AuthMode::bearer);
    });
    // The constants serve as positions in the menu, so webhook_auth_menu has to add its items in
    // the order of these values, and both must be there.
    const QList<QAction*> items = menu->actions();
    items[kWebhookAuthBearer]->setObjectName(qs("zari-auth-mode-" + core::auth_mode_name(core::AuthMode::bearer)));
    items[kWebhookAuthHmac]->setObjectName(
        qs("zari-auth-mode-" + core::auth_mode_name(core::AuthMode::standard_webhooks)));
  });
  auth_mode_->setMenu(menu);
  grid->addWidget(auth_mode_, 5, 0);
  secret_ = new SecretLineEdit(kit, "zari-bot-secret", editor);
  connect(secret_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (model_->form()) model_->type_secret(t.toStdString());
  });
  connect(secret_, &QLineEdit::returnPressed, this, [this] { model_->save(); });
  grid->addWidget(secret_, 5, 1);
  col->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = button(editor, "cancel-zari-bot-form", "Cancel");
  cancel_->setFlat(true);
  connect(cancel_, &QPushButton::clicked, this, [this] { model_->close_editor(); });
  buttons->addWidget(cancel_);
  save_ = button(editor, "save-zari-bot-form", "Save");
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
  buttons->addWidget(save_);
  col->addLayout(buttons);
  return editor;
}

// Runs at every change of the model, and each keystroke in the editor is one. It therefore must
// not rewrite the fields of a form that is already shown: setText would move the cursor to the end
// and drop the undo history while the user types.
void ZariBotTab::refresh() {
  ZariBotsModel& m = *model_;
  KitContext* kit = deps_.kit;
  error_->setVisible(m.error().has_value());
  error_->setText(m.error() ? tr_text(*m.error()) : QString());
  // The error box above does not depend on this state. A failed save or reload shows its message
  // over the header and the cards, and these stay usable.
  const auto shown = m.shown();
  loading_->setVisible(shown == ZariBotsModel::Shown::Loading);
  retry_load_->setVisible(shown == ZariBotsModel::Shown::LoadFailed);
  sign_in_->setVisible(shown == ZariBotsModel::Shown::SignIn);
  sign_in_hint_->setText(qs(m.sign_in_hint()));
  go_cloud_->setVisible(m.cloud_account_button());
  const bool signed_in = shown == ZariBotsModel::Shown::SignedIn;
  header_->setVisible(signed_in);
  set_dot(dot_, m.enabled() ? kSuccessColour : kMutedColour);
  status_->setText(tr_text(m.enabled() ? "Enabled" : "Disabled"));
  {
    // Blocks toggled as well, so that drawing the stored state does not look like a change of the
    // switch.
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(m.enabled());
  }
  notice_row_->setVisible(signed_in && m.notice().has_value());
  notice_->setText(m.notice() ? qs(*m.notice()) : QString());

  // Editor and cards need both the sign-in and the switch. Turning the switch off hides an open
  // editor but leaves its form in the model, so it comes back with its texts when the switch is on
  // again.
  const bool on = signed_in && m.enabled();
  editor_->setVisible(on && m.editor_open());
  // A closed editor keeps nothing that was typed, the secret above all.
  if (!m.form())
    for (QLineEdit* edit : {name_, description_, url_, static_cast<QLineEdit*>(secret_)}) {
      const QSignalBlocker block(edit);
      edit->clear();
    }
  // The number of the opening decides, not the mere presence of a form. Choosing Edit on a second
  // bot while the first is still open gives a new number, so the fields are filled again; a
  // keystroke keeps the number, so they are left alone.
  if (m.form() && m.form_opening() != shown_opening_) {
    shown_opening_ = m.form_opening();
    // The model's texts go in without echoing back as typing.
    for (auto [edit, text] : {std::pair{name_, m.form()->name}, std::pair{description_, m.form()->description},
                              std::pair{url_, m.form()->url}, std::pair{static_cast<QLineEdit*>(secret_), m.form()->secret}}) {
      const QSignalBlocker block(edit);
      edit->setText(qs(text));
    }
    secret_->setPlaceholderText(qs(m.form()->secret_placeholder));
    secret_->conceal();
  }
  if (m.editor_open()) {
    editor_title_->setText(qs(m.editor_title()));
    copy_prompt_->setText(tr_text(m.prompt_copied() ? "Copied" : "Copy prompt"));
    set_icon(copy_prompt_, kit, m.prompt_copied() ? "check" : "copy");
    auth_mode_->setText(auth_mode_label(m.auth_mode()));
    // While a save runs, its request already carries the chosen method, and a successful reply
    // closes the form. Method and Cancel are locked until then.
    auth_mode_->setEnabled(!m.saving());
    cancel_->setEnabled(!m.saving());
    save_->setEnabled(m.save_enabled());
  }
  list_->setVisible(on);
  // Skipped while hidden; cards from an earlier draw may stay in the hidden widget until the next
  // build clears them.
  if (on) build_list();
}

// Throws the old cards away and builds them all again, so a card can hold no state of its own:
// even an open delete question comes from the model. The layout of list_ is used again after the
// clearing, so clear_children must take out the contents and leave the layout. Handlers capture
// copies of the entry or its id, because the cards vector is gone by the time of a click.
void ZariBotTab::build_list() {
  ZariBotsModel& m = *model_;
  KitContext* kit = deps_.kit;
  clear_children(list_);
  auto* col = static_cast<QVBoxLayout*>(list_->layout());
  const std::vector<ZariBotCard> cards = m.cards();
  if (cards.empty()) {
    // With the editor open for the first bot, the hint and its Add button would only repeat what
    // the user is doing, so the list stays blank.
    if (m.editor_open()) return;
    QFrame* empty = card_frame(list_, "zari-empty");
    auto* row = new QHBoxLayout();
    row->addWidget(muted(empty, tr_text("No Zari Bots added yet.")), 1);
    auto* add = button(empty, "empty-add-zari-bot", "Add Bot");
    set_icon(add, kit, "plus");
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { model_->open_editor(std::nullopt); });
    row->addWidget(add);
    static_cast<QVBoxLayout*>(empty->layout())->addLayout(row);
    col->addWidget(empty);
    return;
  }
  auto* head_w = new QWidget(list_);
  auto* head = new QHBoxLayout(head_w);
  head->setContentsMargins(0, 8, 0, 4);
  head->addWidget(muted(head_w, tr_text("Zari Bot")), 1);
  if (!m.editor_open()) {
    auto* add = button(head_w, "add-zari-bot", "Add Bot");
    set_icon(add, kit, "plus");
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { model_->open_editor(std::nullopt); });
    head->addWidget(add);
  }
  col->addWidget(head_w);

  auto* grid_w = new QWidget(list_);
  auto* grid = new QGridLayout(grid_w);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(10);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  for (size_t i = 0; i < cards.size(); ++i) {
    const ZariBotCard& c = cards[i];
    // A click anywhere on the card does the same as its Chat button.
    auto* card = new ClickableCard(grid_w, [this, entry = c.entry] { model_->chat(entry); });
    card->setObjectName(named("zari-bot-card", i));
    auto* card_col = new QVBoxLayout(card);
    card_col->setContentsMargins(12, 10, 12, 10);
    auto* top = new QHBoxLayout();
    if (kit) top->addWidget(new AvatarWidget(*kit, c.avatar, c.seed, 38, false, card));
    auto* lines = new QVBoxLayout();
    auto* name_row = new QHBoxLayout();
    QLabel* name = semibold(card, qs(c.entry.name));
    name->setObjectName("zari-bot-name-label");
    name_row->addWidget(name);
    auto* badge = new QLabel(qs(c.auth_badge), card);
    badge->setObjectName("zari-bot-auth-badge");
    badge->setStyleSheet(QStringLiteral("QLabel{border:1px solid rgba(128,128,128,0.6);border-radius:4px;padding:0 6px;}"));
    name_row->addWidget(badge);
    name_row->addStretch(1);
    lines->addLayout(name_row);
    QLabel* sub = muted(card, qs(c.subtitle));
    sub->setObjectName("zari-bot-subtitle");
    sub->setWordWrap(false);
    lines->addWidget(sub);
    top->addLayout(lines, 1);
    auto* chat = button(card, "", "Chat");
    // Numbered by position, not by bot: after the first bot is removed, the second one's button
    // takes over number 0.
    chat->setObjectName(named("chat-zari-bot", i));
    set_icon(chat, kit, "message-circle");
    connect(chat, &QPushButton::clicked, this, [this, entry = c.entry] { model_->chat(entry); });
    top->addWidget(chat);
    auto* edit = button(card, "", "Edit");
    edit->setObjectName(named("edit-zari-bot", i));
    edit->setFlat(true);
    set_icon(edit, kit, "pencil");
    connect(edit, &QPushButton::clicked, this, [this, entry = c.entry] { model_->open_editor(entry); });
    top->addWidget(edit);
    auto* del = button(card, "", "Delete");
    del->setObjectName(named("ask-delete-zari-bot", i));
    del->setFlat(true);
    // Deleting takes two steps. This one just records the id in the model; the redraw that follows
    // adds the question row to that card, and its own Delete button is what calls remove.
    connect(del, &QPushButton::clicked, this, [this, id = c.entry.id] { model_->ask_delete(id); });
    top->addWidget(del);
    card_col->addLayout(top);
    if (c.confirming_delete) {
      auto* confirm = new QHBoxLayout();
      confirm->addWidget(muted(card, tr_text("Delete this Zari Bot?")), 1);
      auto* cancel = button(card, "", "Cancel");
      cancel->setObjectName(named("cancel-del-zari-bot", i));
      cancel->setFlat(true);
      connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_delete(); });
      confirm->addWidget(cancel);
      auto* yes = button(card, "", "Delete");
      yes->setObjectName(named("confirm-del-zari-bot", i));
      yes->setDefault(true);
      // The name goes along with the id because the entry is no longer in the list when the notice
      // about the removal is written.
      connect(yes, &QPushButton::clicked, this,
              [this, id = c.entry.id, n = c.entry.name] { model_->remove(id, n); });
      confirm->addWidget(yes);
      card_col->addLayout(confirm);
    }
    // Fills two columns row by row: card 0 goes to row 0, column 0, card 1 to row 0, column 1,
    // card 2 to row 1, column 0. With five cards the last stands alone in row 2.
    grid->addWidget(card, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  col->addWidget(grid_w);
}

// Returns the tab under its base type, so callers need not know this class. The Qt parent owns it;
// with a null parent the caller does.
IntegrationTab* make_zari_bot_tab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent) {
  return new ZariBotTab(std::move(deps), std::move(device), parent);
}

}  // namespace mirvane::desktop
