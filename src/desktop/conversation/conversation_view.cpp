/*
 * Draws one thread as a list with a row per turn, and swaps the list for a loading, empty or
 * notice face. show_thread compares a new record with the one in rows_, takes over the changed
 * tail and hands new row keys to the list, which calls back into make_row for widgets. Text added
 * to the running reply waits for the frame timer and is drawn into the existing widget where that
 * is possible. Folds, pending actions and errors are kept in the view rather than in row widgets,
 * so after changing them the code calls refresh, which raises view_revision_ and has the turns
 * keyed again.
 */
#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/tool_call_row.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/reply_text_row.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/selectable_label.h"
#include "desktop/kit/font_scale.h"
#include "desktop/kit/click_frame.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/apply_event.h"
#include "desktop/conversation/live_spinner.h"
#include "desktop/conversation/live_status.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/reply_links.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_groups.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/markdown_document.h"
#include "desktop/style/window_style.h"
#include "core/model/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QPointer>
#include <QResizeEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

ConversationView::ConversationView(QWidget* parent)
    : QWidget(parent),
      transport_(local_service_transport()),
      runner_(blocking_pool_runner()),
      rpc_(device_rpc_default()) {
  text_left_ = kRowMargin;
  icon_colours_ = icon_colours_of(palette());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  enter_presses_ = new EnterPresses(this);
  list_ = new VirtualList(
      [this](size_t row, QWidget* p) {
        // The images a row asks for are noted on it: one that becomes
        // ready makes only the rows that show it again.
        std::vector<std::string> asked;
        // Points at a local vector, so it is set only while make_row runs and is cleared before
        // the lambda returns. The keys then live on as a property of the row's widget, where
        // image_ready looks for them.
        row_images_ = &asked;
        QWidget* w = make_row(row, p);
        row_images_ = nullptr;
        if (!asked.empty()) {
          QStringList keys;
          for (const std::string& key : asked) keys.push_back(QString::fromStdString(key));
          w->setProperty(kRowImages, keys);
        }
        return w;
      },
      1200, this);
  list_->setObjectName("messages");
  layout->addWidget(list_);
  // Has to run after list_ is made, because it ends by hiding it, and before the two faces it
  // creates are added to the layout.
  build_faces();
  layout->addWidget(load_face_);
  layout->addWidget(empty_face_);
  notice_face_ = new NoticeFace(false, this);
  notice_face_->setObjectName("remote-device-notice");
  notice_face_->hide();
  layout->addWidget(notice_face_);
  latest_ = new QPushButton(q(core::i18n_translate("Latest")), this);
  latest_->setObjectName("jump-to-latest");
  latest_->setFocusPolicy(Qt::NoFocus);
  latest_->setIcon(icon("arrow-down", palette().color(QPalette::PlaceholderText)));
  latest_->hide();
  connect(latest_, &QPushButton::clicked, this, [this] { list_->set_following(true); });
  frame_ = new QTimer(this);
  frame_->setSingleShot(true);
  frame_->setInterval(kFrameMs);
  connect(frame_, &QTimer::timeout, this, [this] { draw_streamed(); });
  rail_ = new TurnRail(this);
  rail_->hide();
  connect(rail_, &TurnRail::row_chosen, this, [this](size_t row) { list_->scroll_to_row(row); });
  // Connected after latest_ and rail_ exist, since the handler uses both. The button shows only
  // while the list is not following its end.
  connect(list_, &VirtualList::scrolled, this, [this](size_t, bool following) {
    latest_->setVisible(!following);
    place_latest();
    place_rail();
  });
}

void ConversationView::build_faces() {
  // Starts a face with a stretch only. The matching stretch below is added once the face has all
  // its children, and the two together hold the content in the middle.
  auto centred = [this](const char* name) {
    auto* face = new QWidget(this);
    face->setObjectName(name);
    auto* col = new QVBoxLayout(face);
    col->setContentsMargins(24, 0, 24, 64);
    col->setSpacing(8);
    col->addStretch();
    return face;
  };
  auto centre = [](QWidget* face, QWidget* child) {
    static_cast<QVBoxLayout*>(face->layout())->addWidget(child, 0, Qt::AlignHCenter);
  };
  load_face_ = centred("remote-load");
  load_icon_ = new QLabel(load_face_);
  load_icon_->setObjectName("remote-load-icon");
  centre(load_face_, load_icon_);
  load_title_ = plain(QString(), load_face_, false);
  load_title_->setObjectName("remote-load-title");
  QFont medium = scaled_font(load_title_->font(), 1.1);
  medium.setWeight(QFont::Medium);
  load_title_->setFont(medium);
  centre(load_face_, load_title_);
  load_error_ = plain(QString(), load_face_);
  load_error_->setObjectName("remote-load-error");
  load_error_->setMaximumWidth(420);
  load_error_->setAlignment(Qt::AlignHCenter);
  {
    // A wrapping label placed by an alignment gets the height of one line;
    // between stretches it gets the height its lines need.
    auto* holder = new QWidget(load_face_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    load_error_->setParent(holder);
    row->addWidget(load_error_);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(load_face_->layout())->addWidget(holder);
  }
  retry_ = new QPushButton(q(core::i18n_translate("Retry")), load_face_);
  retry_->setObjectName("retry-remote-load");
  retry_->setAutoDefault(false);
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (load_thread_) Q_EMIT load_thread(*load_thread_);
  });
  static_cast<QVBoxLayout*>(load_face_->layout())->addSpacing(8);
  centre(load_face_, retry_);
  static_cast<QVBoxLayout*>(load_face_->layout())->addStretch();
  load_face_->hide();

  empty_face_ = centred("empty-chat");
  QLabel* heading = plain(q(core::i18n_translate("What should we work on?")), empty_face_, false);
  heading->setObjectName("empty-chat-heading");
  QFont big = scaled_font(heading->font(), 2.25);
  big.setWeight(QFont::Medium);
  heading->setFont(big);
  heading->setAlignment(Qt::AlignCenter);
  centre(empty_face_, heading);
  static_cast<QVBoxLayout*>(empty_face_->layout())->addStretch();
  list_->hide();
}

// Shows one of the four faces and hides the others. The button and the rail lie over the list
// outside the layout, so they have to be hidden by hand when the list goes.
void ConversationView::show_face(QWidget* face) {
  list_->setVisible(face == list_);
  load_face_->setVisible(face == load_face_);
  empty_face_->setVisible(face == empty_face_);
  if (notice_face_) notice_face_->setVisible(face == notice_face_);
  if (face != list_) {
    latest_->hide();
    rail_->hide();
  }
}

// Puts the folds of the thread being left into kept_folds_ and brings back those of `thread`. It
// files them under thread_id_, so it must be called before thread_id_ is changed. A thread with
// nothing kept starts with all folds cleared.
void ConversationView::switch_folds(std::optional<uint64_t> thread) {
  if (thread_id_ == thread) return;
  if (thread_id_) {
    kept_folds_[*thread_id_] = Folds{std::move(expanded_), std::move(group_expanded_),
                                     std::move(work_expanded_), copied_};
  }
  // Moved-from containers have no specified content, so they are cleared before anything is
  // brought back.
  expanded_.clear();
  group_expanded_.clear();
  work_expanded_.clear();
  copied_.reset();
  if (!thread) return;
  auto kept = kept_folds_.find(*thread);
  if (kept == kept_folds_.end()) return;
  expanded_ = std::move(kept->second.expanded);
  group_expanded_ = std::move(kept->second.group_expanded);
  work_expanded_ = std::move(kept->second.work_expanded);
  copied_ = kept->second.copied;
  kept_folds_.erase(kept);
}

// Also drops the mark of a load already asked for, so a later show_remote_load for this id can ask
// again.
void ConversationView::forget_thread(uint64_t thread_id) {
  kept_folds_.erase(thread_id);
  if (load_requested_ == thread_id) load_requested_.reset();
}

// Emits load_thread once per idle spell. For thread 7, a call with no loading and no error emits
// and sets the mark, and the same call again emits nothing. A call with loading or an error clears
// the mark, so the next idle call emits once more.
void ConversationView::show_remote_load(uint64_t thread_id, bool loading, std::optional<std::string> error) {
  const bool asks = !loading && !error;
  if (!asks || load_requested_ != thread_id) load_requested_.reset();
  load_thread_ = thread_id;
  const QColor muted = palette().color(QPalette::PlaceholderText);
  load_icon_name_ = error ? "triangle-alert" : "loader";
  load_icon_->setPixmap(kit_icon_pixmap(renders(), load_icon_name_, muted, 28, devicePixelRatioF()));
  load_title_->setText(q(core::i18n_translate(error ? "Could not load conversation" : "Loading…")));
  load_error_->setText(error ? q(*error) : QString());
  load_error_->setVisible(error.has_value());
  retry_->setVisible(error.has_value());
  show_face(load_face_);
  // Asked once; a failed load waits for Retry.
  if (asks && load_requested_ != thread_id) {
    // The mark is set before the signal, so a handler that calls straight back into
    // show_remote_load does not cause a second request.
    load_requested_ = thread_id;
    Q_EMIT load_thread(thread_id);
  }
}

void ConversationView::set_device_rpc(DeviceRpc rpc) { rpc_ = std::move(rpc); }

void ConversationView::set_lookups(TranscriptLookups lookups) { lookups_ = std::move(lookups); }

// isVisibleTo tells whether the list would show if this view did, so the answer is also right
// while the window itself is still hidden.
bool ConversationView::rail_shown() const {
  // Only a wide transcript with two turns or more has a rail.
  return list_->isVisibleTo(this) && width() >= 768 && rail_entries_.size() >= 2;
}

int ConversationView::wanted_text_left() const {
  return rail_shown() ? std::max(kRowMargin, kRailLeft + kRailWidth + kRailGap) : kRowMargin;
}

// Reads the list's first visible row, so it is called after the list has its new rows, and again
// on each scroll and resize.
void ConversationView::place_rail() {
  const bool shown = rail_shown();
  const size_t current = rail_current_entry(rail_entries_, list_->first_visible_row());
  // The rail compares every entry it is handed, and most frames change
  // none of them: it is handed them again only when they may differ.
  const RailGiven given{current, shown};
  if (given != rail_given_) {
    const std::vector<TurnRailEntry> none;
    rail_->set_entries(shown ? rail_entries_ : none, current);
    rail_given_ = given;
  }
  rail_->setVisible(shown);
  // The text starts past the rail and its gap; rows made for the other
  // edge are made again.
  if (const int left = wanted_text_left(); left != text_left_) {
    // Stored before refresh, so that a nested call, for instance through the list's scrolled
    // signal, finds the edge already equal and does not refresh again.
    text_left_ = left;
    refresh();
  }
  if (!shown) return;
  rail_->setGeometry(kRailLeft, list_->y(), kRailWidth, list_->height());
  rail_->raise();
}

void ConversationView::set_service(ServiceTransport transport, BlockingRunner runner) {
  transport_ = std::move(transport);
  runner_ = std::move(runner);
}

void ConversationView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_latest();
  // A resize may cross the rail's limit: with two entries, going from 767 to 768 pixels shows the
  // rail and moves the text edge of the rows.
  place_rail();
}

void ConversationView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  const std::array<QRgb, 5> colours = icon_colours_of(palette());
  // A palette change may leave the icon colours as they were, and then remaking every row would be
  // wasted work.
  if (colours == icon_colours_) return;
  icon_colours_ = colours;
  const QColor muted = palette().color(QPalette::PlaceholderText);
  latest_->setIcon(icon("arrow-down", muted));
  rail_->set_colours(palette());
  load_icon_->setPixmap(kit_icon_pixmap(renders(), load_icon_name_, muted, 28, devicePixelRatioF()));
  // Every row is made again with icons of the new colours.
  refresh();
}

void ConversationView::place_latest() {
  // The button takes its natural size first, because its centred place is worked out from that
  // size. In a view 800 wide, a button of 100 lands at x 350.
  latest_->adjustSize();
  latest_->move((width() - latest_->width()) / 2, height() - latest_->height() - 14);
  latest_->raise();
}

// Brings the view to this record. A thread without items still gets the list when something is
// queued; otherwise the empty face shows. The other steps run in a fixed order: compare with the
// old record, take the new one, settle the text edge, then key the rows.
void ConversationView::show_thread(const core::Thread& thread, const ThreadActivity& activity) {
  if (thread.items.empty() && !activity.queued) {
    show_nothing();
    return;
  }
  show_face(list_);
  // False as well when no thread is held, so the first thread shown goes through the full reset
  // below.
  const bool same = thread_id_ == thread.id;
  // The first item that differs; the mirror keeps unchanged prefixes.
  size_t first = 0;
  bool streamed = false;
  if (same) {
    first = rows_.first_change(thread.items);
    // Only more text of the running turn's last reply: drawn with the
    // next frame.
    if (activity.running && was_running_ && activity == activity_ && first + 1 == rows_.items().size() &&
        thread.items.size() == rows_.items().size()) {
      const auto* was = rows_.items().back().get<core::AssistantItem>();
      const auto* now = thread.items.back().get<core::AssistantItem>();
      // The new text must be longer and begin with the old one. A rewritten or shortened reply,
      // such as "ab" becoming "ac", takes the ordinary update instead.
      streamed = was && now && now->text.size() > was->text.size() && now->text.starts_with(was->text);
    }
  } else {
    switch_folds(thread.id);
  }
  // A finished turn has the copies and times asked for afresh.
  if (same && was_running_ && !activity.running && lookups_.turn_finished) lookups_.turn_finished();
  // Overwritten only here, because the streaming test and the finished-turn check above both need
  // the value from the previous call.
  was_running_ = activity.running;
  // Replaces the items that the comparison above has just read, so it cannot move up. For another
  // thread `first` is still 0, which makes take start over.
  const size_t kept = rows_.take(thread.items, first);
  activity_ = activity;
  remote_ = thread.machine.has_value();
  machine_ = thread.machine;
  project_ = thread.project;
  // The rail's entries first: whether it shows decides where the rows'
  // text starts, and so the rows made now.
  update_turn_rail_entries(rows_.items(), rows_.turns(), same ? kept : 0, rail_entries_);
  // RailGiven holds only the current entry and whether the rail shows. The entries may have
  // changed while both stayed equal, so the memory is dropped to have them handed over again.
  rail_given_.reset();
  if (const int left = wanted_text_left(); left != text_left_) {
    text_left_ = left;
    // Raising the revision is enough here: the branches below compute the keys, or start the frame
    // that will, so a call to refresh would do the work twice.
    ++view_revision_;
  }
  if (!same) {
    thread_id_ = thread.id;
    list_->set_following(true);
    frame_->stop();
    list_->reset(compute_keys());
  } else if (streamed) {
    // A running timer is left alone. Starting it again at each piece of text would push the
    // drawing back for as long as pieces arrive faster than the frame interval.
    if (!frame_->isActive()) frame_->start();
  } else {
    update_rows();
  }
  place_rail();
}

// Rows and turns share their index, so the last turn's row is turns().size() - 1. If its widget
// can take the longer text, the row is given its new key in place first, and update_keys then
// finds that key already set. Otherwise the row is left to update_keys.
void ConversationView::draw_streamed() {
  const std::vector<uint64_t> keys = compute_keys();
  if (!rows_.turns().empty()) {
    const size_t row = rows_.turns().size() - 1;
    QWidget* w = row < list_->row_count() ? list_->row_widget(row) : nullptr;
    if (w && list_->row_key(row) != keys[row] && continue_reply(w)) list_->rekey_in_place(row, keys[row]);
  }
  list_->update_keys(keys);
}

// Draws the grown last reply into the widget it already has. Every test comes before
// show_markdown, so a false return leaves the widget untouched and the caller can have the row
// made anew. The items must not be empty, which draw_streamed ensures by checking the turns.
bool ConversationView::continue_reply(QWidget* row) {
  const size_t index = rows_.items().size() - 1;
  const auto* reply = rows_.items()[index].get<core::AssistantItem>();
  if (!reply) return false;
  auto* view = dynamic_cast<MarkdownText*>(row->findChild<QWidget*>(id("msg", index)));
  if (!view) return false;
  // A reply that became an error, a card or code blocks is drawn anew.
  if (core::extract_json_error_message(reply->text)) return false;
  if (card_renderer_ && thread_id_ && core::reply_has_ui_cards(reply->text)) return false;
  const ShapedText shaped = reply_bubbles(reply->text);
  if (base::trim_unicode_space(shaped.str()).empty()) return false;
  const ShapedText fixed = fix_cjk_bold_labels(shaped.str());
  const std::vector<MarkdownPiece> pieces = markdown_pieces(fixed.str());
  if (std::any_of(pieces.begin(), pieces.end(), [](const MarkdownPiece& p) { return p.code; })) return false;
  view->show_markdown(fixed.str());
  return true;
}

void ConversationView::update_rows() {
  // The keys computed next already cover text that was waiting for a frame, so the pending frame
  // has nothing left to draw.
  frame_->stop();
  list_->update_keys(compute_keys());
}

void ConversationView::show_device_notice(const std::string& icon, const std::string& title,
                                          const std::optional<std::string>& detail) {
  notice_face_->show_notice(icon, title, detail);
  // Comes before the notice is shown: it lets go of the thread but also brings up the empty face,
  // which the next line replaces.
  show_nothing();
  show_face(notice_face_);
}

void ConversationView::show_nothing() {
  show_face(empty_face_);
  if (!thread_id_) return;
  // Needs the old thread_id_ to file the folds, so the id is reset only afterwards.
  switch_folds(std::nullopt);
  thread_id_.reset();
  rows_.clear();
  activity_ = ThreadActivity{};
  remote_ = false;
  machine_.reset();
  project_.reset();
  list_->set_following(true);
  frame_->stop();
  // With no turns held and the activity reset, the list is emptied down to what compute_keys still
  // gives, such as the closing spacer.
  list_->reset(compute_keys());
  rail_entries_.clear();
  rail_given_.reset();
  place_rail();
}

// Gathers what the rows depend on besides the items. When any part of the context differs from the
// last call, ConversationRows keys every turn again; a lookup that is not set counts as revision
// 0.
std::vector<uint64_t> ConversationView::compute_keys() {
  RowContext ctx;
  ctx.running = activity_.running;
  ctx.stopping = activity_.stopping;
  ctx.working = working();
  ctx.remote = remote_;
  ctx.remote_files_revision = lookups_.revision ? lookups_.revision() : 0;
  ctx.revisions[0] = view_revision_;
  ctx.revisions[1] = connects_.revision();
  ctx.revisions[2] = lookups_.avatar_revision ? lookups_.avatar_revision() : 0;
  return rows_.keys(ctx, working() ? std::optional<std::string>(status_text()) : std::nullopt);
}

// A note in the activity wins over the text worked out from the last turn. With no turns yet,
// `last` stays empty.
std::string ConversationView::status_text() const {
  if (activity_.note) return *activity_.note;
  std::optional<TranscriptTurn> last;
  if (!rows_.turns().empty()) last = rows_.turns().back();
  return live_status_text(rows_.items(), last, activity_.folder ? activity_.folder : project_);
}

RowBuild ConversationView::icon_build() {
  RowBuild b;
  b.view = this;
  b.renders = &renders();
  return b;
}

QIcon ConversationView::icon(std::string_view name, const QColor& color) { return row_icon(icon_build(), name, color); }

QLabel* ConversationView::icon_label(std::string_view name, const QColor& color, QWidget* parent) {
  return row_icon_label(icon_build(), name, color, parent);
}

// Device, remote flag and folder are copied as they are now, while the callbacks reach the view
// through `this` when they run. A build is therefore made for each use and must not outlive the
// view.
RowBuild ConversationView::row_build() {
  RowBuild b = icon_build();
  b.take_keys = [this](QAbstractButton* button) { take_keys(button); };
  b.device = q(machine_.value_or(""));
  b.remote = remote_;
  b.folder = tool_root();
  b.images = &images_;
  b.drawn_path = [this](const std::filesystem::path& p) { return display_path(p); };
  b.request_image = [this](const std::filesystem::path& p) { request_image(p); };
  b.agents = [this]() -> AgentIcons& {
    // The view's own kit is made on first need and only if none was given; it is then kept for
    // later calls.
    if (!kit_ && !own_kit_) own_kit_ = std::make_unique<KitContext>();
    return shared_agent_icons(kit_ ? *kit_ : *own_kit_);
  };
  b.open_file = [this](const QString& path, const QString& device) { Q_EMIT open_file(path, device); };
  b.open_image = [this](const QString& path, const QString& device) { Q_EMIT open_image(path, device); };
  b.open_folder = [this](const QString& path, const QString& device) { Q_EMIT open_folder(path, device); };
  b.switch_model = [this] { Q_EMIT switch_agent_model(); };
  return b;
}

// A remote thread uses its project only and ignores the activity's folder. A local one prefers
// that folder and falls back to the project.
std::optional<std::filesystem::path> ConversationView::tool_root() const {
  if (remote_) return project_;
  return activity_.folder ? activity_.folder : project_;
}

// `index` must be that of a tool item, because the result of get is dereferenced without a check.
QWidget* ConversationView::make_tool(size_t index, QWidget* parent) {
  const bool open = expanded_.count(index) > 0;
  return tool_row(row_build(), index, *rows_.items()[index].get<core::ToolItem>(), open,
                  [this, index] {
                    // erase returns how many entries it removed: 1 means the row was open and is
                    // now closed, 0 means it was closed and is put in.
                    if (!expanded_.erase(index)) expanded_.insert(index);
                    refresh();
                  },
                  parent);
}

AutomationCardState ConversationView::automation_state(size_t slot, bool answerable) {
  const std::optional<std::string> device = machine_;
  // Thread 7 with slot 2 gives "auto:7:2". The lambdas below hold the key by value, so they keep
  // referring to this card after the function returns.
  const std::string key = "auto:" + std::to_string(thread_id_.value_or(0)) + ":" + std::to_string(slot);
  AutomationCardState s;
  s.enabling = enabling_.count(key) > 0;
  if (auto e = enable_errors_.find(key); e != enable_errors_.end()) s.enable_error = e->second;
  s.refused = refused_.count(key) > 0;
  s.open_settings = [this, device] { Q_EMIT open_automation_settings(q(device.value_or(""))); };
  s.reply = [this, key](const std::string& message) {
    if (send_reply(std::string(core::i18n_translate(message)))) {
      refused_.erase(key);
    } else {
      refused_.insert(key);
    }
    refresh();
  };
  s.enable = [this, key, device, answerable](const std::string& message) {
    enable_browser(key, device, answerable, message);
  };
  return s;
}

void ConversationView::enable_browser(const std::string& key, const std::optional<std::string>& device,
                                      bool answerable, const std::string& message) {
  // insert reports false when the key is already there, so a second press while the first is under
  // way does nothing.
  if (!enabling_.insert(key).second) return;
  enable_errors_.erase(key);
  refresh();
  const Post post = ui_post();
  // The blocking call gets its own copies of the rpc and the device, so it reads no member of the
  // view while it runs.
  run_blocking<base::codec::Value>(
      runner_, post, [rpc = rpc_, device] { return enable_browser_use(rpc, device); },
      [this, key, answerable, message](base::Result<base::codec::Value> r) {
        enabling_.erase(key);
        if (!r.ok()) {
          enable_errors_[key] = r.error().full();
        } else if (answerable && !send_reply(std::string(core::i18n_translate(message)))) {
          refused_.insert(key);
        }
        refresh();
      });
}

// Holds pointers into the view and lambdas on `this`, so it is good only for as long as the view
// lives.
ReplyRowState ConversationView::reply_state() {
  ReplyRowState s;
  s.thread = thread_id_;
  // Replies and the texts beside cards stand on the list's background.
  s.text = ReplyTextLook{&renders(), &code_states_, list_->viewport(),
                         [this](const QString& link) { link_clicked(link); }};
  s.cards = card_renderer_;
  s.card_base = [this](size_t index) { return reply_card_base(index); };
  return s;
}

// Needs a thread, as thread_id_ is dereferenced. A card can be answered only when nothing runs and
// its reply belongs to the last turn, whether among the shown items or the work items.
ReplyCard ConversationView::reply_card_base(size_t index) const {
  ReplyCard base;
  base.thread = *thread_id_;
  base.reply = index;
  const TranscriptTurn* last = rows_.turns().empty() ? nullptr : &rows_.turns().back();
  const auto in_last = [&](const std::vector<size_t>& items) {
    return std::find(items.begin(), items.end(), index) != items.end();
  };
  base.interactive = !activity_.running && last && (in_last(last->shown_items) || in_last(last->work_items));
  // Takes the first user message after the reply, not the last. For items reply, user "yes", user
  // "no", the reply at 0 gets "yes".
  for (size_t i = index + 1; i < rows_.items().size(); ++i) {
    if (const auto* m = rows_.items()[i].get<core::UserMessage>()) {
      base.next_user_text = m->text;
      break;
    }
  }
  return base;
}

QWidget* ConversationView::icon_row(std::initializer_list<QWidget*> widgets, QWidget* parent) {
  return icons_row(widgets, parent);
}

Post ConversationView::ui_post() {
  // A result that arrives after the view is gone goes nowhere.
  QPointer<ConversationView> self(this);
  return [self](std::function<void()> f) {
    // Sent to qApp, which outlives the view, and by Qt's default queued when called from another
    // thread. `self` is tested inside, at the moment f would run, because the view may go away in
    // between.
    QMetaObject::invokeMethod(qApp, [self, f = std::move(f)] {
      if (self) f();
    });
  };
}

void ConversationView::take_keys(QAbstractButton* button) {
  // StrongFocus includes the Tab focus that refresh looks for when it gives the focus back to a
  // remade control.
  button->setFocusPolicy(Qt::StrongFocus);
  button->installEventFilter(enter_presses_);
}

void ConversationView::refresh() {
  ++view_revision_;
  // A control pressed with the keyboard is usually made again with its
  // row: the focus goes to the new control of the same name.
  QWidget* focused = QApplication::focusWidget();
  // The name is read before update_rows, which may delete the focused widget. A focused control
  // without an object name cannot be found again, so its focus is not restored.
  const QString name = focused && list_->isAncestorOf(focused) ? focused->objectName() : QString();
  QPointer<QWidget> was(focused);
  update_rows();
  if (name.isEmpty()) return;
  auto restore = [this, was, name] {
    if (was && was->isVisible() && was->hasFocus()) return;
    // Unless the focus went out of the transcript meanwhile.
    QWidget* now = QApplication::focusWidget();
    if (now && now != was && now != list_ && !list_->isAncestorOf(now)) return;
    // The old control may still be among the children under the same name, so it is passed over,
    // as are hidden controls and those Tab cannot reach.
    for (QWidget* w : list_->findChildren<QWidget*>(name))
      if (w != was && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) return w->setFocus(Qt::OtherFocusReason);
  };
  restore();
  // Tried a second time from the event loop, for a new control that is not yet visible during this
  // call.
  QTimer::singleShot(0, this, restore);
}

void ConversationView::image_ready(const std::string& key) {
  const QString wanted = QString::fromStdString(key);
  for (size_t row = 0; row < list_->row_count(); ++row) {
    // A row without a widget is skipped. A widget that asked for no images has no such property,
    // which reads as an empty list and matches nothing.
    QWidget* w = list_->row_widget(row);
    if (w && w->property(kRowImages).toStringList().contains(wanted)) list_->remake_row(row);
  }
}

void ConversationView::cards_redrawn(const std::vector<QWidget*>& cards) {
  // The cards drew themselves again in place: their rows keep their
  // widgets and are measured again.
  for (size_t row = 0; row < list_->row_count(); ++row) {
    QWidget* w = list_->row_widget(row);
    if (!w) continue;
    if (std::any_of(cards.begin(), cards.end(), [w](QWidget* card) { return card && w->isAncestorOf(card); }))
      list_->rekey_in_place(row, list_->row_key(row));
  }
}

// Returns false without sending when no thread is shown or a turn is running; the automation cards
// record that as refused. On success the list follows its end again, so the answer comes into
// view.
bool ConversationView::send_reply(const std::string& text) {
  // An answer is never steered into a running turn.
  if (!thread_id_ || activity_.running) return false;
  list_->set_following(true);
  Q_EMIT reply_to_thread(*thread_id_, q(text));
  return true;
}

BuiltTheme ConversationView::shown_theme() const {
  return reply_theme(*this);
}

void ConversationView::set_card_renderer(CardRenderer renderer) {
  card_renderer_ = std::move(renderer);
  // Rows already drawn used the earlier renderer, so they are keyed again.
  refresh();
}

void ConversationView::link_clicked(const QString& link) {
  const std::optional<std::filesystem::path> folder = tool_root();
  const LinkChoice c = reply_link_choice(link, folder, remote_);
  const QString device = q(machine_.value_or(""));
  switch (c.kind) {
    case LinkChoice::Kind::OpenFile: {
      // For a remote thread the target is passed on with its device and not looked up here, since
      // the file is on the other machine.
      if (remote_) {
        Q_EMIT open_file(c.target, device);
        return;
      }
      // This computer's file: only one that is there, in the folder.
      if (const std::optional<QString> file = local_link_file(c.target, *folder)) Q_EMIT open_file(*file, device);
      return;
    }
    case LinkChoice::Kind::OpenInBrowser:
      Q_EMIT open_in_browser(c.target, device);
      return;
    case LinkChoice::Kind::OpenExternal:
      QDesktopServices::openUrl(QUrl(c.target));
      return;
    case LinkChoice::Kind::AskExternal: {
      // The whole link shows, so the user sees which handler it starts.
      QMessageBox ask(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, this);
      // Plain text keeps Qt from reading markup in the link, so the characters shown are those of
      // the target.
      ask.setTextFormat(Qt::PlainText);
      ask.setText(q(core::i18n_translate("Open this link with another application?")) +
                  QStringLiteral("\n\n") + c.target);
      QPushButton* open = ask.addButton(q(core::i18n_translate("Open")), QMessageBox::AcceptRole);
      QPushButton* cancel = ask.addButton(q(core::i18n_translate("Cancel")), QMessageBox::RejectRole);
      // Enter picks Cancel by default, and the link opens only when Open was the button clicked.
      ask.setDefaultButton(cancel);
      ask.exec();
      if (ask.clickedButton() == open) QDesktopServices::openUrl(QUrl(c.target));
      return;
    }
    case LinkChoice::Kind::Refuse:
      return;
  }
}

}  // namespace mirvane::desktop
