/*
 * Shows a modal dialog in which a bot's WeChat and Telegram channels are connected, changed and
 * disconnected. The view draws what its ImChannelDialogModel holds and hands clicks back to it;
 * the model's `changed` signal then calls refresh, which clears the body and builds the cards
 * again. Widgets in the cards therefore keep no state of their own. The Telegram token input is
 * the exception: it is taken out of the old card before the clearing and put into the new one,
 * with its text and focus. The functions at the end join the model to the service, the clipboard,
 * the link opener and timers.
 */
#include "desktop/integrations/im_channel_dialog.h"

#include "core/model/i18n/i18n.h"
#include "desktop/integrations/im_channel_parts.h"
#include "desktop/integrations/secret_input.h"
#include "desktop/settings/page_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace jovix = core::jovix;

namespace {

QPushButton* flat_button(QWidget* parent, const char* name, std::string_view label) {
  QPushButton* b = button(parent, name, label);
  b->setFlat(true);
  return b;
}

// The kit's drawn trash icon: an emoji glyph is a blank box on systems
// without a colour emoji font.
QPushButton* trash_button(QWidget* parent, const char* name) {
  QPushButton* b = icon_button(parent, "trash-2", tr_text("Disconnect"));
  b->setObjectName(name);
  // The button shows an icon and no text, so a screen reader needs the name given here.
  b->setAccessibleName(tr_text("Disconnect"));
  return b;
}

QLabel* box(QWidget* parent, const char* name, const char* style) {
  QLabel* l = plain_line(parent, name);
  l->setStyleSheet(style);
  return l;
}

// The header row of a card: logo, title with the pill, subtitle; returns
// the right-hand layout for the controls.
QHBoxLayout* card_header(QVBoxLayout* card, QWidget* parent, const char* channel, const char* title,
                         const std::optional<ToneText>& pill, const std::string& subtitle) {
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(channel_logo(parent, channel, 36, 22));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title_row = new QHBoxLayout();
  auto* name = new QLabel(QString::fromLatin1(title), parent);
  QFont f = name->font();
  f.setWeight(QFont::DemiBold);
  name->setFont(f);
  title_row->addWidget(name);
  // A channel without a binding has no pill. The object name is built from the channel, "wechat"
  // giving "bot-jovix-wechat-status"; the temporary string lives until the whole call is over, so
  // its c_str() holds for that long.
  if (pill) title_row->addWidget(status_pill(parent, (std::string("bot-jovix-") + channel + "-status").c_str(), *pill));
  title_row->addStretch(1);
  texts->addLayout(title_row);
  QLabel* sub = plain_line(parent, (std::string("bot-jovix-") + channel + "-subtitle").c_str(), true);
  sub->setText(text(subtitle));
  texts->addWidget(sub);
  // The stretch gives the texts all the spare width, which keeps the controls at the right edge.
  row->addLayout(texts, 1);
  auto* controls = new QHBoxLayout();
  controls->setSpacing(6);
  row->addLayout(controls);
  card->addLayout(row);
  return controls;
}

// A modal the Enter key never closes.
class ImDialogFrame : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  // QDialog answers Enter by clicking its default button, and accepting the key here stops that.
  // Enter in the token input still submits, because the input sees the key first and emits
  // returnPressed. Other keys go on to QDialog, so Escape still closes the dialog.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return e->accept();
    QDialog::keyPressEvent(e);
  }
};

}  // namespace

// Builds the parts that outlive a redraw: the intro, the error and notice boxes, and `body_`,
// whose contents refresh replaces.
ImChannelDialogView::ImChannelDialogView(std::unique_ptr<ImChannelDialogModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName("im-channel-dialog");
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  intro_ = plain_line(this, "bot-jovix-intro", true);
  intro_->setText(text(core::i18n_translate_fmt("Connect messaging channels directly to {name}. Messages stay in sync with this chat.",
                                                {{"name", model_->target().name}})));
  layout->addWidget(intro_);
  error_ = box(this, "bot-jovix-error",
               "color:#d0423a;border:1px solid rgba(208,66,58,0.4);background:rgba(208,66,58,0.08);"
               "padding:6px 10px;border-radius:6px;");
  layout->addWidget(error_);
  notice_ = box(this, "bot-jovix-notice",
                "border:1px solid palette(mid);background:rgba(128,128,128,0.16);padding:6px 10px;border-radius:6px;");
  layout->addWidget(notice_);
  body_ = new QWidget(this);
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(12);
  layout->addWidget(body_);
  layout->addStretch(1);
  // The id is kept for the destructor. Connecting does not call the slot, so the first drawing
  // needs its own refresh below.
  connection_ = model_->changed.connect([this] { refresh(); });
  refresh();
}

// The callback holds `this`, so it must go before the view does. The view owns the model, which is
// still alive here. A Signal does not allow a disconnect during its notify, so the view must not
// be destroyed from inside a change callback.
ImChannelDialogView::~ImChannelDialogView() { model_->changed.disconnect(connection_); }

// Matches the input to the model's form by the number of the opening, where 0 means closed. Going
// from 0 to 1 makes an input, a redraw at 1 keeps it, going from 1 to 2 replaces it with an empty
// one, and going back to 0 deletes it.
void ImChannelDialogView::sync_token_input() {
  const uint64_t opening = model_->token_input();
  if (token_ && token_opening_ == opening) return;
  // The form closed or opened afresh: the old input and its text go.
  if (token_) delete token_.data();
  token_opening_ = opening;
  if (!opening) return;
  token_ = make_secret_input(this, "bot-jovix-tg-token", QStringLiteral("123456789:ABCDEF… (@BotFather token)"));
  // Out of sight until build_telegram has placed it in the card.
  token_->hide();
  // A request that build_telegram carries out once the input is in its card and shown.
  focus_token_ = true;
  // textEdited comes from the person's typing only, not from a setText in code.
  QObject::connect(token_.data(), &QLineEdit::textEdited, this, [this] { model_->token_edited(); });
  // Enter does what the Connect button does. The text is read from the input at that moment; the
  // model is told of edits without being given the text.
  QObject::connect(token_.data(), &QLineEdit::returnPressed, this,
                   [this] { model_->connect_telegram(token_ ? token_->text().toStdString() : std::string()); });
}

// Redraws everything from the model. The order matters: the focus is noted, the input is matched
// to the form and moved out of the body, and only then is the body cleared and rebuilt.
void ImChannelDialogView::refresh() {
  const ImChannelDialogModel& m = *model_;
  error_->setText(m.error() ? text(*m.error()) : QString());
  error_->setVisible(m.error().has_value());
  notice_->setText(m.notice() ? text(*m.notice()) : QString());
  notice_->setVisible(m.notice().has_value());
  // The input keeps the focus it had across the redraw.
  focus_token_ = focus_token_ || (token_ && token_->hasFocus());
  // This may delete the input, so it comes after the focus was read, and build_telegram needs the
  // result, so it comes before the cards.
  sync_token_input();
  // The token input lives on while its card is drawn again.
  if (token_) {
    // Hiding takes the keyboard focus away, which is why it was noted above.
    token_->hide();
    // As a child of the view the input is out of reach of the clearing of `body_`.
    token_->setParent(this);
  }
  clear_children(body_);
  // The cast relies on the QVBoxLayout the constructor gave `body_`.
  auto* body = static_cast<QVBoxLayout*>(body_->layout());
  // The loading line is for the time before the first overview; a reload with an overview at hand
  // keeps the cards on screen.
  const bool binary_found = m.overview() && m.overview()->config.binary_found;
  if (!m.overview() && m.loading()) {
    QLabel* loading = plain_line(body_, "bot-jovix-loading", true);
    loading->setText(tr_text("Loading…"));
    body->addWidget(loading);
  } else if (binary_found) {
    build_wechat(body);
    build_telegram(body);
  } else {
    QLabel* missing = box(body_, "bot-jovix-missing",
                          "border:1px solid palette(mid);background:rgba(128,128,128,0.12);padding:10px;border-radius:8px;");
    missing->setForegroundRole(QPalette::PlaceholderText);
    missing->setText(QStringLiteral(
        "Local `jovix` sidecar binary not found. Place `jovix` in ~/.mirvane/bin/jovix (or set MIRVANE_JOVIX_BIN)."));
    body->addWidget(missing);
  }
}

// Adds the question with its two buttons, but only to the card whose account the model names as
// awaiting confirmation. Both card builders call it last, so the row sits at the bottom of the
// card.
void ImChannelDialogView::add_confirm_row(QVBoxLayout* card, const char* channel, const std::string& account) {
  if (model_->confirm_disconnect() != account) return;
  // Set off from the account above it by a thin line.
  auto* frame = new QFrame(card->parentWidget());
  // The style below selects by this name, so the border is drawn on the frame and not on the label
  // and buttons inside it. The two must be changed together.
  frame->setObjectName("bot-jovix-confirm-row");
  // Taken from the palette at each redraw and made partly transparent: a Mid of (160, 160, 160)
  // gives rgba(160,160,160,0.6).
  QColor line = frame->palette().color(QPalette::Mid);
  line.setAlphaF(0.6);
  frame->setStyleSheet(QString("QFrame#bot-jovix-confirm-row{border:none;border-top:1px solid rgba(%1,%2,%3,%4);}")
                           .arg(line.red())
                           .arg(line.green())
                           .arg(line.blue())
                           .arg(line.alphaF()));
  QWidget* parent = frame;
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 10, 0, 0);
  QLabel* question = plain_line(parent, "bot-jovix-confirm-question", true);
  question->setText(tr_text("Disconnect this channel from this bot?"));
  row->addWidget(question, 1);
  QPushButton* cancel = flat_button(parent, (std::string("bot-jovix-cancel-del-") + channel).c_str(), "Cancel");
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_disconnect(); });
  row->addWidget(cancel);
  QPushButton* confirm = button(parent, (std::string("bot-jovix-confirm-del-") + channel).c_str(), "Disconnect");
  // The account is captured by value, since the reference passed in is gone by the time of the
  // click.
  QObject::connect(confirm, &QPushButton::clicked, this, [this, account] { model_->disconnect_account(account); });
  row->addWidget(confirm);
  card->addWidget(frame);
}

// The controls follow three states: a bound channel has the trash button, an unbound one without a
// login has Connect, and one with a login under way has Cancel.
void ImChannelDialogView::build_wechat(QVBoxLayout* into) {
  const ImChannelDialogModel& m = *model_;
  const std::optional<ImChannelBinding> b = m.binding_for_channel("wechat");
  QFrame* card = im_card(body_, "bot-jovix-wechat-card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(12);
  std::optional<ToneText> pill;
  if (b) pill = im_wechat_status(*b);
  QHBoxLayout* controls = card_header(col, card, "wechat", "WeChat", pill, im_card_subtitle(b, "wechat"));
  if (b) {
    QPushButton* trash = trash_button(card, "bot-jovix-wechat-ask-del");
    // A copy for the click handler, as `b` ends with this function.
    const std::string account = b->binding.account_id;
    QObject::connect(trash, &QPushButton::clicked, this, [this, account] { model_->ask_disconnect(account); });
    controls->addWidget(trash);
  } else if (!m.wechat_login()) {
    QPushButton* connect = button(card, "bot-jovix-wechat-connect", m.wechat_starting() ? "Loading…" : "Connect");
    // Disabled while a login is starting, so a second click cannot start another.
    connect->setEnabled(!m.wechat_starting());
    QObject::connect(connect, &QPushButton::clicked, this, [this] { model_->start_wechat_login(); });
    controls->addWidget(connect);
  } else {
    QPushButton* cancel = flat_button(card, "bot-jovix-wechat-cancel", "Cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_wechat_login(); });
    controls->addWidget(cancel);
  }
  // Depends on the login alone, not on the binding, so the panel is drawn for as long as the model
  // holds a login.
  if (const auto& login = m.wechat_login()) {
    auto* panel = new QHBoxLayout();
    panel->setSpacing(16);
    // A login may have no code to show; the caption and status message then stand alone.
    if (login->qr_svg) {
      auto* qr = new QLabel(card);
      qr->setObjectName("bot-jovix-wechat-qr");
      // White in dark themes too, because a scanner needs the dark code on a light ground.
      qr->setStyleSheet("background:white;border:1px solid palette(mid);border-radius:8px;padding:8px;");
      qr->setPixmap(svg_pixmap(*login->qr_svg, 136, qr->devicePixelRatioF()));
      panel->addWidget(qr);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* caption = plain_line(card, "bot-jovix-wechat-caption");
    caption->setText(tr_text("Scan with WeChat"));
    texts->addWidget(caption);
    QLabel* message = plain_line(card, "bot-jovix-wechat-message", true);
    message->setText(text(im_wechat_message(login->status)));
    texts->addWidget(message);
    texts->addStretch(1);
    panel->addLayout(texts, 1);
    col->addLayout(panel);
  }
  if (b) add_confirm_row(col, "wechat", b->binding.account_id);
  into->addWidget(card);
}

// Built like the WeChat card, with two additions: a bound channel has a menu for who may write to
// the bot, and an open form holds the token input that sync_token_input made.
void ImChannelDialogView::build_telegram(QVBoxLayout* into) {
  const ImChannelDialogModel& m = *model_;
  const std::optional<ImChannelBinding> b = m.binding_for_channel("telegram");
  QFrame* card = im_card(body_, "bot-jovix-tg-card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(12);
  std::optional<ToneText> pill;
  if (b) pill = im_telegram_status(*b);
  // Kept in a variable because the access choices below are made from it as well.
  const std::string subtitle = im_card_subtitle(b, "telegram");
  QHBoxLayout* controls = card_header(col, card, "telegram", "Telegram", pill, subtitle);
  if (b) {
    QPushButton* access = button(card, "bot-jovix-tg-access", b->binding.owner_only ? "Owner only" : "Anyone");
    auto* menu = new QMenu(access);
    menu->setObjectName("bot-jovix-tg-access-menu");
    // One item for each value of `owner_only`, so exactly one is checked. Each carries its
    // complete save input, made now from the binding being drawn.
    for (const bool owner_only : {true, false}) {
      QAction* item = menu->addAction(tr_text(owner_only ? "Owner only" : "Anyone"));
      // The untranslated text, so the name stays the same in every language while the label
      // changes.
      item->setObjectName(owner_only ? "Owner only" : "Anyone");
      item->setCheckable(true);
      item->setChecked(b->binding.owner_only == owner_only);
      const jovix::SaveBindingInput input = im_access_choice(*b, subtitle, owner_only);
      // triggered comes from the person's choice, whereas toggled would also answer a setChecked
      // made in code.
      QObject::connect(item, &QAction::triggered, this, [this, input] { model_->save_binding(input); });
    }
    access->setMenu(menu);
    controls->addWidget(access);
    const std::string account = b->binding.account_id;
    // Pairing is offered when only the owner may write and no sender is allowed yet. With one
    // allowed sender, or with "Anyone", the button is left out. Its label turns to "Copied" when
    // the model's last link was for this account.
    if (b->binding.owner_only && b->binding.allowed_senders.empty()) {
      QPushButton* pair =
          button(card, "bot-jovix-tg-pair", m.last_link_account() == account ? "Copied" : "Pair");
      QObject::connect(pair, &QPushButton::clicked, this, [this, account] { model_->open_pairing_link(account); });
      controls->addWidget(pair);
    }
    QPushButton* trash = trash_button(card, "bot-jovix-tg-ask-del");
    QObject::connect(trash, &QPushButton::clicked, this, [this, account] { model_->ask_disconnect(account); });
    controls->addWidget(trash);
  } else if (m.telegram_form_open()) {
    QPushButton* cancel = flat_button(card, "bot-jovix-tg-cancel-top", "Cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_telegram_form(); });
    controls->addWidget(cancel);
  } else {
    QPushButton* connect = button(card, "bot-jovix-tg-connect", "Connect");
    QObject::connect(connect, &QPushButton::clicked, this, [this] { model_->open_telegram_form(); });
    controls->addWidget(connect);
  }
  if (m.telegram_form_open() && token_) {
    auto* form = new QVBoxLayout();
    form->setSpacing(10);
    QLabel* prompt = plain_line(card, "bot-jovix-tg-prompt", true);
    prompt->setText(tr_text("Paste the bot token from @BotFather in Telegram:"));
    form->addWidget(prompt);
    // Brings the input back from the view, where refresh had put it.
    token_->setParent(card);
    form->addWidget(token_);
    // Changing the parent leaves a widget hidden, so it has to be shown again.
    token_->show();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel = flat_button(card, "bot-jovix-tg-cancel", "Cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_telegram_form(); });
    buttons->addWidget(cancel);
    QPushButton* submit = button(card, "bot-jovix-tg-submit", m.telegram_connecting() ? "Connecting…" : "Connect");
    // Disabled while a connection is being made, with the label telling why.
    submit->setEnabled(!m.telegram_connecting());
    QObject::connect(submit, &QPushButton::clicked, this,
                     [this] { model_->connect_telegram(token_ ? token_->text().toStdString() : std::string()); });
    buttons->addWidget(submit);
    form->addLayout(buttons);
    col->addLayout(form);
    // A new form's input takes the keyboard focus; a redrawn one keeps it.
    if (focus_token_) token_->setFocus();
    // Used up here, so the next redraw takes the focus only for a new input or for one that had
    // it.
    focus_token_ = false;
  }
  if (b) add_confirm_row(col, "telegram", b->binding.account_id);
  into->addWidget(card);
}

// Joins the transport, runner and post into one call the model can make without knowing of them.
// The lambda keeps all three and passes them on without moving them, so it can be called again and
// again; the arguments of a single call are moved.
ImDialogCall service_im_dialog_call(ServiceTransport transport, BlockingRunner runner, Post post) {
  return [transport = std::move(transport), runner = std::move(runner), post = std::move(post)](
             std::string method, base::codec::Value params,
             std::function<void(base::Result<base::codec::Value>)> done) {
    desktop_service_call<base::codec::Value>(transport, runner, post, std::move(method), std::move(params),
                                             std::move(done));
  };
}

// Returns at once with the dialog shown, as show does not wait for it to close. The dialog deletes
// itself on closing, so the returned pointer is good only until then.
QDialog* open_im_channel_dialog(QWidget* window, ImDialogTarget target, ImDialogCall call, ImDialogDesktop desktop) {
  auto* dialog = new ImDialogFrame(window);
  dialog->setObjectName("im-channel-modal");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  // Reads the target's name before the target is moved into the model below; the two must stay in
  // this order.
  dialog->setWindowTitle(text(core::i18n_translate_fmt("IM Channels · {name}", {{"name", target.name}})));
  dialog->setMinimumWidth(520);
  auto* layout = new QVBoxLayout(dialog);
  // The dialog owns the view and the view owns the model, so closing the dialog ends all three.
  layout->addWidget(new ImChannelDialogView(
      std::make_unique<ImChannelDialogModel>(std::move(target), std::move(call), std::move(desktop)), dialog));
  dialog->show();
  return dialog;
}

QDialog* open_service_im_channel_dialog(QWidget* window, ImDialogTarget target) {
  // Called on a pool thread, this queues the function for the UI thread, where qApp lives; called
  // on the UI thread, it runs the function at once.
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  ImDialogDesktop desktop;
  desktop.copy_text = [](const std::string& t) { QApplication::clipboard()->setText(QString::fromStdString(t)); };
  desktop.open_address = [](const std::string& a) { QDesktopServices::openUrl(QUrl(QString::fromStdString(a))); };
  // The timer hangs on qApp and not on the dialog, so it still fires after the dialog has closed.
  // The function passed in must therefore not count on the model being there.
  desktop.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, qApp, std::move(fn));
  };
  return open_im_channel_dialog(window, std::move(target),
                                service_im_dialog_call(local_service_transport(), blocking_pool_runner(), post),
                                std::move(desktop));
}

}  // namespace mirvane::desktop
