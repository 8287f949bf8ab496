/*
 * Draws a bot conversation as a list of widgets and keeps it current while replies grow and file
 * facts arrive. The conversation is kept twice: `source_` as it was handed in, and `shown_`, the
 * copy `rescan` makes from it with file references worked out. Widgets are built from `shown_` on
 * demand, and `list_keys` tells the list which of them have changed. Facts about files are probed
 * off the window's thread; `store_facts` takes them in and scans again. Clicks leave as signals or
 * change the view's own state, such as the copied mark and the toggled cards, and are followed by
 * new keys.
 */
#include "desktop/bots/bot_conversation_view.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/links/webhook_bots/formats.h"
#include "core/links/webhook_bots/methods.h"
#include "desktop/conversation/reply_text_row.h"
#include "desktop/bots/bot_links.h"
#include "desktop/bots/peer_card.h"
#include "desktop/bots/user_bubble_colours.h"
#include "desktop/hub/blocking.h"
#include "desktop/conversation/document_row.h"
#include "desktop/conversation/error_row.h"
#include "desktop/conversation/image_row.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/turn_files.h"
#include "core/model/paths.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/kit/font_scale.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/virtual_list.h"
#include "desktop/style/window_style.h"
#include "platform/home_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_text(std::string_view english) { return qs(core::i18n_translate_owned(english)); }

// The format is set to plain text before the text itself, since a label would otherwise guess and
// could draw a message containing tags as rich text. Without an id the label stays unnamed.
QLabel* plain_label(const QString& text, QWidget* parent, const char* id = nullptr) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (id) l->setObjectName(id);
  return l;
}

QLabel* muted_label(const QString& text, QWidget* parent) {
  QLabel* l = plain_label(text, parent);
  // Uses a palette role instead of a fixed colour, so the label follows the palette when that
  // changes.
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// The caller gets the widget back and its layout through `out`. The widget owns the layout, so the
// pointer is good only as long as the widget lives.
QWidget* column(QWidget* parent, int gap, QVBoxLayout** out) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  *out = l;
  return w;
}

// A bubble row: its action bar keeps its place and shows while the
// pointer is over the row.
class HoverRow : public QWidget {
 public:
  explicit HoverRow(QWidget* parent) : QWidget(parent) {}
  void set_bar(QWidget* bar) {
    bar_ = bar;
    QSizePolicy p = bar_->sizePolicy();
    // A hidden widget normally gives up its place in the layout. Without this the bubble would
    // widen and wrap anew each time the pointer left the row.
    p.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(p);
    bar_->hide();
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    if (bar_) bar_->show();
    QWidget::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    if (bar_) bar_->hide();
    QWidget::leaveEvent(event);
  }

 private:
  QWidget* bar_ = nullptr;
};

// The widest a peer card gets is set against the message column.
constexpr int kColumnWidth = 720;

}  // namespace

QWidget* BotConversationView::bubble(const std::string& markdown, const std::string& id, QWidget* parent) {
  const ReplyTextLook look{kit_ ? &kit_->renders : &renders_, &code_states_, nullptr,
                           [this](const QString& link) { open_link(link); }};
  // Carries the thread as well as the id, since bubble numbers start over in each chat and
  // `code_states_` is shared by the chats this view shows.
  const std::string key_name = "bot-chat-" + std::to_string(shown_ ? shown_->thread : 0) + "-" + id;
  return reply_text_row(*this, fix_cjk_bold_labels(markdown).str(), qs(id), key_name, look, parent);
}

BotConversationView::BotConversationView(KitContext* kit, QWidget* parent) : QWidget(parent), kit_(kit) {
  setObjectName("bot-conversation");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The list asks for a row only by its number, which `make_row` resolves against `shown_` at that
  // moment. The order in `list_keys` and in `make_row` must therefore be the same.
  list_ = new VirtualList([this](size_t row, QWidget* p) { return make_row(row, p); }, 1200, this);
  list_->setObjectName("group-messages");
  layout->addWidget(list_);
  bottom_ = new QToolButton(this);
  bottom_->setObjectName("bot-scroll-bottom");
  bottom_->setText(QStringLiteral("\u2193"));
  bottom_->setFixedSize(34, 34);
  bottom_->hide();
  connect(bottom_, &QToolButton::clicked, this, [this] { list_->set_following(true); });
  connect(list_, &VirtualList::scrolled, this, [this](size_t, bool following) {
    bottom_->setVisible(!following);
    if (!following) {
      // Centred and 12 px above the lower edge: in a view of 800 by 600 the button sits at 383,
      // 554. It is a sibling of the list and not part of a layout, so it has to be placed by hand
      // and raised above the list.
      bottom_->move((width() - bottom_->width()) / 2, height() - bottom_->height() - 12);
      bottom_->raise();
    }
  });
}

namespace {

// The paths are taken by value because the coroutine goes on after its caller has returned. The
// view may be destroyed during the wait, so it is held by a `QPointer` and checked before the
// facts are handed back.
QCoro::Task<> look_up_facts(QPointer<BotConversationView> view, std::vector<std::filesystem::path> paths) {
  auto job = [paths = std::move(paths)] {
    std::vector<std::pair<std::filesystem::path, FileFact>> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.emplace_back(p, probe_file_fact(p));
    return out;
  };
  std::vector<std::pair<std::filesystem::path, FileFact>> facts = co_await on_blocking_pool(std::move(job));
  if (view) view->store_facts(std::move(facts));
}

}  // namespace

// Starts from a fresh copy of `source_` each time, because a scan rewrites and drops bubbles;
// scanning `shown_` again would work on text that was already changed. What is unknown or stale is
// collected on the way and asked for at the end, and its arrival leads back here through
// `store_facts`.
void BotConversationView::rescan() {
  if (!source_) return;
  BotConversation c = *source_;
  const auto now = ReplyFactCache::Clock::now();
  std::vector<std::filesystem::path> wanted;
  FileFactLookup lookup = [this, now, &wanted](const std::filesystem::path& p) -> const FileFact* {
    bool stale = false;
    // A stale fact is still used, so cards do not vanish while it is refreshed; its path is only
    // noted for a new probe. A fact not known at all is not noted here, since the scan itself adds
    // it to `missing`.
    const FileFact* f = facts_.find(p, now, &stale);
    if (f && stale) wanted.push_back(p);
    return f;
  };
  std::optional<std::filesystem::path> home;
  // Failing to find the home folder is not an error here: the scan then runs with none.
  if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  std::vector<std::filesystem::path> missing;
  ReplyFilesScan scan;
  scan.facts = &lookup;
  scan.app_home = core::app_home_dir();
  scan.home = home;
  scan.missing = &missing;
  // Another device's files: their times there, and scans that hold only
  // while no new time or copy arrived.
  std::function<std::vector<std::optional<uint64_t>>(const std::vector<std::string>&)> device_times;
  if (c.remote_device && lookups_.file_mtimes)
    device_times = [this, device = *c.remote_device](const std::vector<std::string>& paths) {
      return lookups_.file_mtimes(device, paths);
    };
  // Set in each case, but the function behind it is empty for a conversation on this computer or
  // when no such lookup is installed. The pointer alone does not tell whether times can be asked
  // for.
  scan.device_times = &device_times;
  if (c.remote_device && lookups_.revision) {
    const uint64_t revision = lookups_.revision();
    if (revision != lookups_revision_) scanned_.clear();
    lookups_revision_ = revision;
  }
  // Rows that change leave their old keys behind, so the cache is emptied once it outgrows the
  // conversation. With 100 rows that happens above 264 entries; the only cost is scanning again.
  if (scanned_.size() > 2 * c.rows.size() + 64) scanned_.clear();
  for (BotConversationRow& row : c.rows) {
    if (row.kind != BotConversationRow::Kind::Bot || !row.scan_files) continue;
    // Taken before the scan, which changes the row and so its key. The next rescan starts from the
    // unscanned row again and has to find the entry under this key.
    const uint64_t key = row.key();
    // An entry counts only for the facts it was made with. A raised `facts_revision_` makes older
    // entries useless without removing them; they are overwritten when their row is scanned again.
    if (auto it = scanned_.find(key); it != scanned_.end() && it->second.first == facts_revision_) {
      row = it->second.second;
      continue;
    }
    // A scan that still lacked a fact is not kept, so the row is tried again on the next pass.
    if (scan_row_files(c, scan, row)) scanned_.insert_or_assign(key, std::make_pair(facts_revision_, row));
  }
  // Live blocks are scanned on each pass without the cache. The result can be ignored, because the
  // paths they lack are already in `missing`.
  for (LiveBlock& block : c.live) scan_live_files(c, scan, block);
  // An image of another device is drawn from its local copy once the copy
  // is made and its picture read.
  if (c.remote_device && lookups_.image_local_copy) {
    // Gives one entry per image in the same order, with an empty path where there is nothing to
    // draw yet. `file_cards` pairs the two lists by position, so no entry may be left out.
    auto drawn_from = [&](const std::vector<std::filesystem::path>& images) {
      std::vector<std::filesystem::path> out;
      out.reserve(images.size());
      for (const std::filesystem::path& p : images) {
        const std::optional<std::filesystem::path> copy =
            lookups_.image_local_copy(*c.remote_device, p.lexically_normal().generic_string());
        const FileFact* f = copy ? lookup(*copy) : nullptr;
        // Only a copy without a fact is added here; for a stale one the lookup has already noted
        // the path. A copy whose fact has no picture is not asked for again by this line and stays
        // an empty entry.
        if (copy && !f) missing.push_back(*copy);
        out.push_back(f && !f->picture.isNull() ? *copy : std::filesystem::path());
      }
      return out;
    };
    // Has to come after the scans, which can add images to a row. It also runs for rows taken from
    // the cache, whose entries were stored before this step and hold no local copies.
    for (BotConversationRow& row : c.rows)
      if (row.kind == BotConversationRow::Kind::Bot) row.image_files = drawn_from(row.images);
    for (LiveBlock& block : c.live) block.image_files = drawn_from(block.images);
  }
  shown_ = std::move(c);
  wanted.insert(wanted.end(), missing.begin(), missing.end());
  std::vector<std::filesystem::path> ask;
  // `looking_up_` keeps a path from being probed twice at once, whether it is listed twice here or
  // still under way from an earlier pass. `insert` copies the path, so it may be moved afterwards.
  for (auto& p : wanted)
    if (looking_up_.insert(p).second) ask.push_back(std::move(p));
  // The task is dropped on purpose: the coroutine runs on without it and reports back through
  // `store_facts`.
  if (!ask.empty()) (void)look_up_facts(QPointer<BotConversationView>(this), std::move(ask));
}

void BotConversationView::store_facts(std::vector<std::pair<std::filesystem::path, FileFact>> facts) {
  bool changed = false;
  const auto now = ReplyFactCache::Clock::now();
  for (auto& [path, fact] : facts) {
    // Done for each path, even when its fact turns out unchanged. A path left in the set would not
    // be probed again.
    looking_up_.erase(path);
    if (facts_.store(path, std::move(fact), now)) changed = true;
  }
  // Facts that confirm what is already known cause no new scan and no new keys.
  if (!changed) return;
  // Raised before the rescan, so that the scans made with the old facts are not reused in it.
  ++facts_revision_;
  if (!source_) return;
  rescan();
  list_->update_keys(list_keys());
}

void BotConversationView::show_conversation(BotConversation c) {
  // Must be read before `rescan`, which replaces `shown_` with the new conversation.
  const bool other = !shown_ || shown_->thread != c.thread;
  // Scans hold only for the folder and device they were made against.
  if (!source_ || source_->thread != c.thread || source_->work_folder != c.work_folder ||
      source_->remote_device != c.remote_device)
    scanned_.clear();
  source_ = std::move(c);
  rescan();
  const std::vector<uint64_t> keys = list_keys();
  if (other) {
    // Another chat opens at its end with a fresh list. An update of the same chat only passes new
    // keys, so the widgets of unchanged rows stay and the reader is not moved.
    list_->set_following(true);
    list_->reset(keys);
  } else {
    list_->update_keys(keys);
  }
}

namespace {

// Opens the file once it is known to be one (or a folder); the check runs
// on the blocking pool, so a slow mount does not hold the window.
QCoro::Task<> open_checked_file(QPointer<BotConversationView> view, QString path, QString device) {
  std::string p = path.toStdString();
  auto job = [p = std::move(p)] {
    // With an error code the check does not throw: a missing file or a failed check comes back as
    // a file type, and `bot_link_file_openable` decides on that.
    std::error_code ec;
    return std::filesystem::status(std::filesystem::path(p), ec).type();
  };
  const std::filesystem::file_type type = co_await on_blocking_pool(std::move(job));
  // The view may have been closed during the check; the signal is then not sent.
  if (view && bot_link_file_openable(type)) Q_EMIT view->open_file(path, device);
}

}  // namespace

// What to do with the link is decided by `bot_reply_link` from the link, the work folder and
// whether the chat is on another device; here the choice is only carried out. The folder comes
// from `shown_`, so a click uses what is known now, not what was known when the bubble was built.
void BotConversationView::open_link(const QString& link) {
  const bool remote = shown_ && shown_->remote_device.has_value();
  const LinkChoice c = bot_reply_link(link, shown_ ? shown_->work_folder : std::nullopt, remote);
  const QString device = qs(shown_ ? shown_->remote_device.value_or("") : std::string());
  switch (c.kind) {
    case LinkChoice::Kind::OpenFile:
      // Another device's file is looked at there.
      if (remote) Q_EMIT open_file(c.target, device);
      else (void)open_checked_file(QPointer<BotConversationView>(this), c.target, device);
      return;
    case LinkChoice::Kind::OpenInBrowser:
      Q_EMIT open_in_browser(c.target, device);
      return;
    case LinkChoice::Kind::OpenExternal:
      // A handler set from outside takes the link over; the system's own opener is used only
      // without one.
      if (open_external) open_external(QUrl(c.target));
      else QDesktopServices::openUrl(QUrl(c.target));
      return;
    case LinkChoice::Kind::AskExternal:
    case LinkChoice::Kind::Refuse:
      return;
  }
}

// Starts from the rows' own keys and mixes in what only the view knows: which cards are collapsed
// and which bubble carries the copied mark. A state that changes a widget but is missing here
// would leave the old widget on screen. Rows come first and live blocks after them, as in
// `make_row`.
std::vector<uint64_t> BotConversationView::list_keys() const {
  std::vector<uint64_t> keys;
  if (!shown_) return keys;
  keys.reserve(shown_->rows.size() + shown_->live.size());
  auto mix = [](uint64_t key, uint64_t more) { return (key ^ more) * 0x100000001b3ull; };
  auto with_cards = [&](uint64_t key, const std::vector<core::PeerExchange>& list) {
    // The position goes in counted from 1, so collapsing the first card of a row gives another key
    // than collapsing the second.
    for (size_t k = 0; k < list.size(); ++k)
      if (card_collapsed(list[k].id)) key = mix(key, k + 1);
    return key;
  };
  const uint64_t thread = shown_->thread;
  for (const auto& r : shown_->rows) {
    uint64_t key = with_cards(r.key(), r.exchanges);
    // This string has to match the `toggle_key` that `incoming_peer_card` gives the card, since
    // `row_widget` asks for the collapsed state under that one. If they differed, a click would
    // flip the state but leave the key as it was.
    if (r.kind == BotConversationRow::Kind::Peer &&
        card_collapsed("incoming-" + std::to_string(thread) + "-" + std::to_string(r.index)))
      key = mix(key, 0x9e37);
    if (copied_ && copied_->first == thread && copied_->second >= kCopyKey &&
        r.kind == BotConversationRow::Kind::Bot) {
      // Takes off whichever offset the mark was stored with. The larger one is tested first, and
      // the check for at least `kCopyKey` above keeps the subtraction from going below zero.
      const uint64_t bubble = copied_->second - (copied_->second >= kPromptKey ? kPromptKey : kCopyKey);
      // Each message has 64 bubble numbers, so dividing gives the message back: 194 / 64 is 3, and
      // only the row of message 3 gets a new key.
      if (bubble / 64 == r.index) key = mix(key, copied_->second);
    }
    keys.push_back(key);
  }
  for (const auto& l : shown_->live) keys.push_back(with_cards(l.key(), l.exchanges));
  return keys;
}

void BotConversationView::toggle_card(const std::string& key) {
  // `erase` returns 0 when the key was not in the set, and only then is it added. Toggling a card
  // twice thus brings back the first state.
  if (!toggled_cards_.erase(key)) toggled_cards_.insert(key);
  list_->update_keys(list_keys());
}

// The clipboard is filled even when no conversation is shown; only the mark needs one. There is a
// single mark, so copying elsewhere takes it from the earlier bubble, and both rows get new keys.
// The thread is stored with it because the same bubble number exists in other chats.
void BotConversationView::copy_text(const std::string& text, uint64_t key) {
  QApplication::clipboard()->setText(qs(text));
  if (!shown_) return;
  copied_ = std::make_pair(shown_->thread, key);
  list_->update_keys(list_keys());
}

PeerCardActions BotConversationView::card_actions() {
  QPointer<BotConversationView> self(this);
  PeerCardActions actions;
  // A click may rebuild the row that holds the card: the change waits
  // until the click is done.
  actions.toggle = [self](const std::string& key) {
    QMetaObject::invokeMethod(
        self, [self, key] { if (self) self->toggle_card(key); }, Qt::QueuedConnection);
  };
  actions.open_thread = [self](uint64_t thread) {
    if (self) Q_EMIT self->open_thread(thread);
  };
  return actions;
}

// `row_key` sets the cards of one row apart from those of others: a finished message passes
// "msg-3", a live block "live-" and the bot's id.
QWidget* BotConversationView::exchanges(const std::vector<core::PeerExchange>& list, const std::string& row_key,
                                        QWidget* parent) {
  QVBoxLayout* col = nullptr;
  QWidget* w = column(parent, 6, &col);
  col->setAlignment(Qt::AlignLeft);
  for (size_t k = 0; k < list.size(); ++k) {
    const PeerCardLook look = outgoing_peer_card(list[k], row_key, k);
    col->addWidget(peer_card_widget(look, card_collapsed(look.toggle_key), kit_, card_actions(), kColumnWidth, w));
  }
  return w;
}

// The sender's own cloud provider comes first. In a private chat the chat's first bot stands in
// when the sender is missing or has none. A group does not fall back like this, as its first bot
// need not be the one that answered.
std::optional<std::string> BotConversationView::reply_provider(const BotConversationRow& row) const {
  const bool group = shown_ && shown_->is_group;
  std::optional<std::string> provider;
  if (row.sender && row.sender->cloud) provider = row.sender->cloud->provider;
  if (!provider && !group && shown_ && !shown_->chat_bots.empty() && shown_->chat_bots.front().cloud)
    provider = shown_->chat_bots.front().cloud->provider;
  return provider;
}

QWidget* BotConversationView::zari_notice(const BotConversationRow& row, size_t j, QWidget* parent) {
  const uint64_t key = bubble_key(row.index, j);
  const std::string n = std::to_string(key);
  QVBoxLayout* col = nullptr;
  QWidget* box = column(parent, 8, &col);
  box->setObjectName(qs("zari-no-reply-box-" + n));
  col->setContentsMargins(14, 10, 14, 10);
  col->setAlignment(Qt::AlignLeft);
  QLabel* text = plain_label(tr_text(core::kZariNoReplyNotice), box);
  text->setObjectName(qs("zari-no-reply-" + n));
  col->addWidget(text);
  auto* buttons = new QWidget(box);
  auto* h = new QHBoxLayout(buttons);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  // Kept apart from the mark of the bubble's own copy button, so that copying the prompt changes
  // this button's text and not the other's icon.
  const uint64_t mark_key = key + kPromptKey;
  const bool copied = shown_ && copied_ == std::make_pair(shown_->thread, mark_key);
  auto* prompt = new QPushButton(tr_text(copied ? "Copied" : "Copy auto-reply prompt"), buttons);
  prompt->setObjectName(qs("zari-copy-reply-prompt-" + n));
  if (kit_)
    prompt->setIcon(QIcon(kit_icon_pixmap(kit_->renders, copied ? "check" : "copy",
                                          palette().color(QPalette::ButtonText), 14, devicePixelRatioF())));
  QPointer<BotConversationView> self(this);
  connect(prompt, &QPushButton::clicked, this, [self, mark_key] {
    if (!self || !self->shown_) return;
    // The thread is noted at the click. When the timer fires, another chat may be shown or another
    // bubble copied; the mark is then a different one and is left alone.
    const std::pair<uint64_t, uint64_t> mark(self->shown_->thread, mark_key);
    self->copy_text(core::zari_bot_update_rule_prompt(), mark_key);
    QTimer::singleShot(std::chrono::seconds(2), self, [self, mark] {
      if (!self || self->copied_ != mark) return;
      self->copied_.reset();
      // Clearing the mark changes the row's key back, which is what returns the button to its
      // first text.
      self->list_->update_keys(self->list_keys());
    });
  });
  h->addWidget(prompt);
  auto* settings = new QPushButton(tr_text("Configure Zari Bot"), buttons);
  settings->setObjectName(qs("zari-no-reply-settings-" + n));
  if (kit_)
    settings->setIcon(QIcon(kit_icon_pixmap(kit_->renders, "settings", palette().color(QPalette::PlaceholderText), 14,
                                            devicePixelRatioF())));
  const QString device = qs(shown_ ? shown_->remote_device.value_or("") : std::string());
  connect(settings, &QPushButton::clicked, this, [this, device] { Q_EMIT configure_cloud(true, device); });
  h->addWidget(settings);
  h->addStretch(1);
  col->addWidget(buttons);
  return box;
}

// Gathers what the shared row widgets need from this view. The kit may be missing, in which case
// there is no renderer, and without a conversation the device is empty and the folder unset.
RowBuild BotConversationView::row_build() {
  RowBuild b;
  b.view = this;
  b.renders = kit_ ? &kit_->renders : nullptr;
  b.remote = shown_ && shown_->remote_device.has_value();
  b.device = qs(shown_ ? shown_->remote_device.value_or("") : std::string());
  if (shown_) b.folder = shown_->work_folder;
  QPointer<BotConversationView> self(this);
  // The device passed by the row is ignored, because `open_path` reads it from `shown_` itself.
  auto open = [self](const QString& path, const QString&) {
    if (self) self->open_path(path.toStdString());
  };
  b.open_image = open;
  b.open_file = open;
  return b;
}

QWidget* BotConversationView::error_box(const BotConversationRow& row, size_t j, QWidget* parent) {
  const bool group = shown_ && shown_->is_group;
  const std::optional<std::string> provider = reply_provider(row);
  const bool zari = provider && *provider == "zari_bot";
  RowBuild b = row_build();
  // Only a group has to say whose model is meant; in a private chat, or for a removed bot, the
  // signal carries an empty id.
  const QString bot = group && row.sender ? qs(row.sender->id) : QString();
  QPointer<BotConversationView> self(this);
  b.switch_model = [self, bot] {
    if (self) Q_EMIT self->switch_model(bot);
  };
  ErrorRowLook look;
  look.style = ErrorRowLook::Style::Box;
  look.prefix = QStringLiteral("bot-err");
  look.key = QString::number(bubble_key(row.index, j));
  // A reply from a cloud provider gets a button to that provider's settings. Otherwise the box
  // offers to switch the model, except in a group where the sender is gone and there is no bot to
  // switch.
  if (provider) {
    look.action_text = tr_text(zari ? "Configure Zari Bot" : "Configure Cloud Agent");
    look.action_name = QStringLiteral("cloud-settings");
    look.action = [self, zari, device = b.device] {
      if (self) Q_EMIT self->configure_cloud(zari, device);
    };
  }
  look.switch_model = !provider && (row.sender || !group);
  return error_row(b, row.bubbles[j], parent, look);
}

// The error check comes first, so a failed reply is boxed whatever its text says; next comes the
// notice for a reply without content from the bot provider, and what remains is drawn as Markdown.
// The action bar is the same for the three forms.
QWidget* BotConversationView::bubble_row(const BotConversationRow& row, size_t j, QWidget* parent) {
  const uint64_t key = bubble_key(row.index, j);
  const std::string n = std::to_string(key);
  // A copy, because the click handlers run long after this call, when the row it came from may
  // have been replaced by a rescan.
  const std::string text = row.bubbles[j];
  auto* line = new HoverRow(parent);
  line->setObjectName(qs("bot-bubble-row-" + n));
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  if (row.error) {
    h->addWidget(error_box(row, j, line), 1);
  } else if (reply_provider(row) == std::optional<std::string>("zari_bot") && core::is_zari_no_reply_notice(text)) {
    h->addWidget(zari_notice(row, j, line), 1);
  } else {
    h->addWidget(bubble(text, "bot-bubble-" + n, line), 1);
  }
  auto* bar = new QWidget(line);
  bar->setObjectName(qs("bot-b-" + std::to_string(row.index) + "-" + std::to_string(j)));
  auto* b = new QHBoxLayout(bar);
  b->setContentsMargins(0, 0, 0, 0);
  b->setSpacing(2);
  // Compares thread and bubble together. With no mark set the comparison is false, so the plain
  // copy icon shows.
  const bool marked = shown_ && copied_ == std::make_pair(shown_->thread, key + kCopyKey);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  auto icon = [&](std::string_view name) {
    return kit_ ? QIcon(kit_icon_pixmap(kit_->renders, name, muted, 14, devicePixelRatioF())) : QIcon();
  };
  auto* copy = new QToolButton(bar);
  copy->setObjectName(qs("copy-bot-bubble-" + n));
  copy->setAutoRaise(true);
  copy->setToolTip(tr_text("Copy"));
  copy->setIcon(icon(marked ? "check" : "copy"));
  copy->setProperty("copied", marked);
  QPointer<BotConversationView> self(this);
  auto copy_bubble = [self, text, key] {
    if (self) self->copy_text(text, key + kCopyKey);
  };
  connect(copy, &QToolButton::clicked, this, copy_bubble);
  b->addWidget(copy);
  auto* more = new QToolButton(bar);
  more->setObjectName(qs("more-bot-bubble-" + n));
  more->setAutoRaise(true);
  more->setIcon(icon("ellipsis"));
  more->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more);
  menu->setObjectName(qs("more-bot-bubble-menu-" + n));
  QAction* copy_one = menu->addAction(icon("copy"), tr_text("Copy"));
  copy_one->setObjectName("bot-bubble-copy");
  connect(copy_one, &QAction::triggered, this, copy_bubble);
  // With a single bubble the entry would copy the same as the one above it. The full text is the
  // row's `copy_text`, but the mark still goes to the bubble whose menu was used.
  if (row.bubbles.size() >= 2) {
    QAction* copy_all = menu->addAction(icon("copy"), tr_text("Copy full reply"));
    copy_all->setObjectName("bot-bubble-copy-full");
    const std::string full = row.copy_text;
    connect(copy_all, &QAction::triggered, this, [self, full, key] {
      if (self) self->copy_text(full, key + kCopyKey);
    });
  }
  menu->addSeparator();
  QAction* time = menu->addAction(qs(row.time_label));
  time->setObjectName("bot-bubble-time");
  // The time stands in the menu as information only and cannot be chosen.
  time->setEnabled(false);
  more->setMenu(menu);
  b->addWidget(more);
  h->addWidget(bar, 0);
  // Hides the bar until the pointer enters the row, which also hides the open button of the menu.
  line->set_bar(bar);
  return line;
}

// Numbers run through the rows and then the live blocks: with 5 rows, number 6 is the second live
// block. A number beyond both, or a call without a conversation, gets an empty widget and not
// null.
QWidget* BotConversationView::make_row(size_t index, QWidget* parent) {
  if (!shown_) return new QWidget(parent);
  if (index < shown_->rows.size()) return row_widget(shown_->rows[index], parent);
  const size_t live = index - shown_->rows.size();
  if (live < shown_->live.size()) return live_widget(shown_->live[live], parent);
  return new QWidget(parent);
}

QWidget* BotConversationView::avatar(const std::string& text, const std::string& seed, int size, QWidget* parent) {
  if (kit_) return new AvatarWidget(*kit_, text, seed, size, palette().color(QPalette::Window).lightnessF() < 0.5, parent);
  auto* w = new QWidget(parent);
  w->setFixedSize(size, size);
  return w;
}

QWidget* BotConversationView::row_widget(const BotConversationRow& row, QWidget* parent) {
  // The frame: the message column, at most 720 px wide, with the row's
  // margins.
  auto* frame = new QWidget(parent);
  auto* outer = new QHBoxLayout(frame);
  outer->setContentsMargins(24, row.margin_top, 24, row.margin_bottom);
  QVBoxLayout* body = nullptr;
  QWidget* content = column(frame, 6, &body);
  content->setObjectName(qs(row.id));
  content->setMaximumWidth(720);
  outer->addWidget(content);
  using K = BotConversationRow::Kind;
  switch (row.kind) {
    case K::Intro: {
      body->setContentsMargins(0, 48, 0, 24);
      body->setSpacing(8);
      const std::vector<core::Bot> none;
      // Refers to the empty list above when there is no conversation, which lets the loops below
      // run without a check of their own.
      const std::vector<core::Bot>& members = shown_ ? shown_->chat_bots : none;
      const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
      if (kit_) {
        std::vector<StackMember> stack;
        for (const core::Bot& b : members) stack.push_back(StackMember{b.avatar, b.id});
        auto* avatars = new AvatarStackWidget(*kit_, std::move(stack), 48, dark, content);
        avatars->setObjectName("group-intro-avatars");
        body->addWidget(avatars, 0, Qt::AlignHCenter);
      }
      QLabel* title = plain_label(qs(row.text), content, "group-intro-title");
      QFont big = scaled_font(title->font(), 1.5);
      big.setWeight(QFont::Medium);
      title->setFont(big);
      title->setAlignment(Qt::AlignCenter);
      body->addWidget(title);
      // The introduction has no sender; its row uses this field for the group's description, and
      // the line is left out when that is empty.
      if (!row.sender_name.empty()) {
        QLabel* about = plain_label(qs(row.sender_name), content, "group-intro-description");
        about->setAlignment(Qt::AlignCenter);
        body->addWidget(about);
      }
      QLabel* hint = muted_label(tr_text("Every bot here can answer what you write. Mention one with @ to ask it "
                                         "alone; bots can mention each other to hand work on."),
                                 content);
      hint->setAlignment(Qt::AlignCenter);
      body->addWidget(hint);
      // One chip per member: avatar, name and description.
      auto* chips = new QWidget(content);
      auto* line = new QHBoxLayout(chips);
      line->setContentsMargins(0, 8, 0, 0);
      line->setSpacing(8);
      for (const core::Bot& b : members) {
        auto* chip = new QFrame(chips);
        chip->setObjectName(qs("group-intro-member-" + b.id));
        chip->setFrameShape(QFrame::StyledPanel);
        auto* h = new QHBoxLayout(chip);
        h->setContentsMargins(8, 4, 8, 4);
        h->setSpacing(6);
        h->addWidget(avatar(b.avatar, b.id, 18, chip));
        h->addWidget(plain_label(qs(b.name), chip));
        if (!b.description.empty()) {
          QLabel* d = muted_label(qs(b.description), chip);
          // `plain_label` turns wrapping on. It is turned off again so a long description is cut
          // at 180 px and does not make the chip taller.
          d->setWordWrap(false);
          d->setMaximumWidth(180);
          h->addWidget(d);
        }
        line->addWidget(chip);
      }
      body->addWidget(chips, 0, Qt::AlignHCenter);
      break;
    }
    case K::Divider: {
      QLabel* label = muted_label(qs(row.text), content);
      label->setAlignment(Qt::AlignCenter);
      body->addWidget(label);
      break;
    }
    case K::User: {
      body->setAlignment(Qt::AlignRight);
      if (row.origin) body->addWidget(muted_label(qs(*row.origin), content), 0, Qt::AlignRight);
      if (row.task_label) {
        QLabel* task = muted_label(qs(*row.task_label), content);
        task->setObjectName(qs("bot-user-task-" + std::to_string(row.index)));
        body->addWidget(task, 0, Qt::AlignRight);
      }
      // The user's images are listed by file name only; they are not drawn here.
      for (const auto& image : row.images)
        body->addWidget(muted_label(qs(image.filename().string()), content), 0, Qt::AlignRight);
      // A message of images alone has no text worth a bubble, and without one there is nothing to
      // copy or resend, so the whole line is left out.
      if (!base::trim_unicode_space(row.text).empty()) {
        auto* line = new QWidget(content);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addStretch(1);
        const std::string n = std::to_string(row.index);
        auto* copy = new QToolButton(line);
        copy->setObjectName(qs("copy-bot-user-message-" + n));
        copy->setToolTip(tr_text("Copy"));
        copy->setText(tr_text("Copy"));
        // Both buttons keep their own copy of the text, as `row` is only a reference into
        // `shown_`.
        const QString text = qs(row.text);
        connect(copy, &QToolButton::clicked, this, [text] { QApplication::clipboard()->setText(text); });
        h->addWidget(copy);
        auto* again = new QToolButton(line);
        again->setObjectName(qs("resend-bot-user-message-" + n));
        again->setToolTip(tr_text("Resend"));
        again->setText(tr_text("Resend"));
        connect(again, &QToolButton::clicked, this, [this, text] { Q_EMIT resend(text); });
        h->addWidget(again);
        QLabel* bubble_text = plain_label(text, line);
        bubble_text->setObjectName(qs("bot-user-text-" + n));
        bubble_text->setMargin(9);
        // A label does not paint its background by itself; without this the bubble colour set
        // below would not show.
        bubble_text->setAutoFillBackground(true);
        {
          // The bubble takes its colours with regard to the bot only in a private chat with
          // exactly one. In a group no single bot would be the right one, so none is passed.
          const core::Bot* bot = shown_ && !shown_->is_group && shown_->chat_bots.size() == 1
                                     ? &shown_->chat_bots.front()
                                     : nullptr;
          const UserBubbleColours colours =
              user_bubble_colours(bot, palette().color(QPalette::Window).lightnessF() < 0.5);
          QPalette bubble = bubble_text->palette();
          bubble.setColor(bubble_text->backgroundRole(), colours.background);
          bubble.setColor(bubble_text->foregroundRole(), colours.text_colour);
          bubble_text->setPalette(bubble);
        }
        h->addWidget(bubble_text);
        body->addWidget(line);
      }
      break;
    }
    case K::Peer: {
      const PeerCardLook look = incoming_peer_card(row, shown_ ? shown_->thread : 0);
      body->addWidget(peer_card_widget(look, card_collapsed(look.toggle_key), kit_, card_actions(), kColumnWidth,
                                       content));
      break;
    }
    case K::Bot: {
      if (row.header) {
        auto* head = new QWidget(content);
        auto* h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        if (row.sender) {
          h->addWidget(avatar(row.sender->avatar, row.sender->id, 20, head));
          h->addWidget(muted_label(qs(row.sender->name), head));
        } else {
          // The sender's record is gone, so a fixed mark and seed stand in and removed bots look
          // alike.
          h->addWidget(avatar("\u2754", "removed", 20, head));
          h->addWidget(muted_label(tr_text("Removed bot"), head));
        }
        h->addStretch(1);
        body->addWidget(head);
      }
      if (!row.exchanges.empty()) body->addWidget(exchanges(row.exchanges, "msg-" + std::to_string(row.index), content));
      for (std::size_t k = 0; k < row.bubbles.size(); ++k) body->addWidget(bubble_row(row, k, content));
      // Checked after the bubbles, because a scan may have turned a reply that was nothing but
      // file references into cards alone.
      if (!row.images.empty() || !row.documents.empty())
        body->addWidget(file_cards(row.images, row.image_files, row.documents, "bot-tool-image", "bot-file-card", row.index, content));
      if (!row.time_label.empty()) body->addWidget(muted_label(qs(row.time_label), content));
      break;
    }
  }
  return frame;
}

// Unlike a finished row, a live block has no copy bar on its bubbles and no time line, and it ends
// with the status. In a group the bot's name stands on top, since several bots may work at once;
// in a private chat its avatar sits beside the status instead.
QWidget* BotConversationView::live_widget(const LiveBlock& block, QWidget* parent) {
  auto* frame = new QWidget(parent);
  auto* outer = new QHBoxLayout(frame);
  outer->setContentsMargins(24, 14, 24, 0);
  QVBoxLayout* body = nullptr;
  QWidget* content = column(frame, 8, &body);
  content->setObjectName(qs(block.id));
  content->setMaximumWidth(720);
  outer->addWidget(content);
  const bool group = shown_ && shown_->is_group;
  if (group) body->addWidget(muted_label(qs(block.bot.name), content));
  if (!block.exchanges.empty()) body->addWidget(exchanges(block.exchanges, "live-" + block.bot.id, content));
  for (std::size_t k = 0; k < block.bubbles.size(); ++k)
    body->addWidget(bubble(block.bubbles[k], "bot-live-" + block.bot.id + "-" + std::to_string(k), content));
  if (!block.images.empty() || !block.documents.empty())
    body->addWidget(file_cards(block.images, block.image_files, block.documents, "bot-live-linked-image", "bot-live-file-card", 0, content));
  auto* status = new QWidget(content);
  auto* h = new QHBoxLayout(status);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(8);
  if (!group) {
    QWidget* a = avatar(block.bot.avatar, block.bot.id, 24, status);
    a->setObjectName(qs("working-avatar-" + block.bot.id));
    h->addWidget(a);
  }
  QLabel* text = muted_label(qs(block.status), status);
  text->setObjectName(qs("typing-" + block.bot.id));
  h->addWidget(text);
  h->addStretch(1);
  body->addWidget(status);
  return frame;
}

void BotConversationView::open_path(const std::filesystem::path& path) {
  const bool remote = shown_ && shown_->remote_device.has_value();
  const QString device = qs(shown_ ? shown_->remote_device.value_or("") : std::string());
  const QString p = qs(path.string());
  // A path on another device cannot be checked on this computer, so it is passed on with the
  // device's name. A local path is first checked off the window's thread.
  if (remote) Q_EMIT open_file(p, device);
  else (void)open_checked_file(QPointer<BotConversationView>(this), p, device);
}

QWidget* BotConversationView::file_cards(const std::vector<std::filesystem::path>& images,
                                         const std::vector<std::filesystem::path>& image_files,
                                         const std::vector<std::filesystem::path>& documents, const char* image_id,
                                         const char* file_id, size_t index, QWidget* parent) {
  QVBoxLayout* col = nullptr;
  QWidget* w = column(parent, 6, &col);
  col->setAlignment(Qt::AlignLeft);
  const auto now = ReplyFactCache::Clock::now();
  RowBuild b = row_build();
  if (!images.empty()) {
    // An image drawn from another file (another device's image, copied
    // here) is looked up by that file.
    b.drawn_path = [&images, &image_files](const std::filesystem::path& path) {
      for (size_t k = 0; k < images.size() && k < image_files.size(); ++k)
        if (images[k] == path && !image_files[k].empty()) return image_files[k];
      return path;
    };
    // One slot serves all images of the row: the pointer handed out by `look.fact` is overwritten
    // by the next call, so its content must be used or copied before that.
    ImageFact shown_fact;
    ImageRowLook look;
    look.style = ImageRowLook::Style::Buttons;
    look.fact = [this, now, &shown_fact](const std::filesystem::path& path) -> const ImageFact* {
      // Asks without the stale flag: drawing uses what is known and requests no refresh, which is
      // left to `rescan`.
      const FileFact* fact = facts_.find(path, now);
      if (!fact) return nullptr;
      shown_fact = ImageFact{fact->picture, fact->image_size};
      return &shown_fact;
    };
    col->addWidget(image_row(b, image_id, index, images, w, look));
  }
  if (!documents.empty()) {
    DocumentRowLook look;
    look.style = DocumentRowLook::Style::Buttons;
    look.name = file_id;
    // Whole-number arithmetic: 720 * 84 / 100 gives 604. Multiplying first matters, as 84 / 100
    // alone would be 0.
    look.max_width = kColumnWidth * 84 / 100;
    look.size = [this, now](const std::filesystem::path& path) -> std::optional<uint64_t> {
      const FileFact* fact = facts_.find(path, now);
      // Gives none both for a file not probed yet and for a fact without a size.
      return fact ? fact->size : std::nullopt;
    };
    col->addWidget(document_row(b, index, documents, w, look));
  }
  return w;
}

}  // namespace mirvane::desktop
