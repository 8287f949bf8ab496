// The transcript of one thread: a virtualised list with one row per turn,
// the working line while the thread runs and a closing spacer. Fed with
// the thread's record after every change; rows whose key stayed the same
// keep their widgets and heights, and turns are recut from the first
// changed item only.
//
// UI thread only. Approval buttons ask for the answer through `answer`,
// and only on a click.
#pragma once

#include "core/model/threads/thread.h"
#include "core/model/ui_cards/choice_normalize.h"
#include "core/model/ui_cards/reply_blocks.h"
#include "desktop/conversation/automation_card_row.h"
#include "desktop/conversation/connect_states.h"
#include "desktop/conversation/connector_card_row.h"
#include "desktop/conversation/conversation_rows.h"
#include "desktop/conversation/image_cache.h"
#include "desktop/conversation/reply_row.h"
#include "desktop/conversation/row_build.h"
#include "desktop/conversation/transcript_lookups.h"
#include "desktop/conversation/transcript_turns.h"
#include "desktop/conversation/turn_rail.h"
#include "desktop/kit/code_block_state.h"
#include "desktop/kit/kit_context.h"
#include "desktop/theme/theme_build.h"
#include "desktop/kit/svg_image.h"
#include "desktop/service/automation_requests.h"
#include "desktop/service/service_call.h"
#include "desktop/kit/virtual_list.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mirvane::desktop {

// The hub's view of the thread's current turn.
struct ThreadActivity {
  bool running = false;
  bool stopping = false;
  // The status note of the running turn ("No output for 5s").
  std::optional<std::string> note;
  // The folder under which tool texts show paths relative; the thread's
  // project when none.
  std::optional<std::filesystem::path> folder;
  // The thread has prompts waiting to be sent: shown even without items.
  bool queued = false;

  bool operator==(const ThreadActivity&) const = default;
};

class NoticeFace;

class ConversationView : public QWidget {
  Q_OBJECT

 public:
  explicit ConversationView(QWidget* parent = nullptr);

  void show_thread(const core::Thread& thread, const ThreadActivity& activity);
  // Shows no thread: the empty face of a new chat. A thread without items
  // and without queued prompts shows it too.
  void show_nothing();
  // A thread of another device whose transcript is not here yet: "Loading…"
  // while `loading`, else the error with "Retry". With neither, the view
  // asks for the load once through `load_thread`.
  void show_remote_load(uint64_t thread_id, bool loading, std::optional<std::string> error);
  // No thread shown while the workspace's device cannot be reached: the
  // notice (`icon` a kit icon's name, `detail` its second line) in place
  // of the empty face.
  void show_device_notice(const std::string& icon, const std::string& title, const std::optional<std::string>& detail);
  // Drops the kept folds of a thread that is gone.
  void forget_thread(uint64_t thread_id);

  // Where the cards' service calls go; the local service unless a test
  // gives its own.
  void set_service(ServiceTransport transport, BlockingRunner runner);
  // Where device calls of the automation cards go; `device_rpc_call`
  // unless a test gives its own.
  void set_device_rpc(DeviceRpc rpc);
  // Where copies of another device's images and its file times come from.
  void set_lookups(TranscriptLookups lookups);
  // The application's picture caches, for the connector cards' logos
  // (without them the cards show the connector's letter), and its render
  // cache, which draws this view's icons from then on.
  void set_kit(KitContext* kit) { kit_ = kit; }
  // A look-up's result arrived: rows are keyed again.
  void lookups_changed() { refresh(); }

  // How the cards of replies are drawn; without it they show as text.
  void set_card_renderer(CardRenderer renderer);
  // A card's state changed: its rows are drawn again.
  void cards_changed() { refresh(); }
  // Cards drew themselves again (a picture became ready): only the rows
  // that hold them are measured again.
  void cards_redrawn(const std::vector<QWidget*>& cards);

  VirtualList* list() const { return list_; }
  const std::vector<TranscriptTurn>& turns() const { return rows_.turns(); }
  // The "Latest" pill, shown while the list does not follow its end.
  QPushButton* latest_button() const { return latest_; }
  TurnRail* rail() const { return rail_; }

 Q_SIGNALS:
  // The user chose `decision` for the approval `request_id`.
  void answer(uint64_t thread_id, QString request_id, QString decision);
  // A tool row that names a file was clicked; `device` is empty for this
  // computer.
  void open_file(QString path, QString device);
  // A web link for the window's own browser (loopback addresses, or any
  // address of a thread on another device).
  void open_in_browser(QString url, QString device);
  // An image preview of a turn was clicked.
  void open_image(QString path, QString device);
  // The group card of a turn's documents was clicked: their folder.
  void open_folder(QString path, QString device);
  // A card answers the agent with `text` as the user's next message; sent
  // only while the thread is not running.
  void reply_to_thread(uint64_t thread_id, QString text);
  // A card was cancelled while its turn runs: the turn should stop.
  void stop_turn(uint64_t thread_id);
  // "Resend" of a user message: its text and attached files go back into
  // the composer, in place of what is there.
  void resend(QString text, QStringList files);
  // A scheduled task's marker on the message its run sent was clicked;
  // `device` is empty for this computer.
  void open_scheduled_task(QString task, QString device);
  // The error card's "Switch agent and model".
  void switch_agent_model();
  // An automation card's "Open Automation Settings": the Automation page
  // of the settings for `device` (empty: this computer).
  void open_automation_settings(QString device);
  // The transcript of another device's thread should be loaded
  // (`LoadThread`).
  void load_thread(uint64_t thread_id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A new palette (the window's theme changed): the icons drawn into rows
  // already made take the new colours.
  void changeEvent(QEvent* event) override;

 private:
  // A transcript button reachable with Tab that answers Enter and Space.
  void take_keys(QAbstractButton* button);
  QWidget* make_row(size_t row, QWidget* parent);
  void add_item_list(QVBoxLayout* col, const std::vector<size_t>& indices, bool starts_list,
                     bool running, QWidget* parent);
  // What the reply rows draw with: the view's caches, its card renderer
  // and its links.
  ReplyRowState reply_state();
  // The reply card of item `index` as the card renderer takes it.
  ReplyCard reply_card_base(size_t index) const;
  BuiltTheme shown_theme() const;
  QWidget* make_tool(size_t index, QWidget* parent);
  // The automation card `slot`'s state and where its buttons go.
  AutomationCardState automation_state(size_t slot, bool answerable);
  void enable_browser(const std::string& key, const std::optional<std::string>& device, bool answerable,
                      const std::string& message);
  void build_faces();
  void show_face(QWidget* face);
  void switch_folds(std::optional<uint64_t> thread);
  std::optional<std::filesystem::path> tool_root() const;
  void link_clicked(const QString& link);
  void request_image(const std::filesystem::path& path);
  // The image `key` was read: the shown rows that asked for it are made
  // again.
  void image_ready(const std::string& key);
  // The path to draw for an image of the thread: itself, or for another
  // device's image its local copy (empty while there is none).
  std::filesystem::path display_path(const std::filesystem::path& path);
  // The images and documents another device's turn names in its replies:
  // thread files at once, others once the device's file times fall in
  // the turn's window (asked once per path, in the background).
  // The same for a turn of this computer: files it changed within its
  // window, or in the thread's files folder; images once their size is
  // read (off the UI thread).
  void find_local_turn_files(const TranscriptTurn& turn, bool running, std::vector<std::filesystem::path>& images,
                             std::vector<std::filesystem::path>& documents);
  void find_remote_turn_files(const TranscriptTurn& turn, bool running, std::vector<std::filesystem::path>& images,
                              std::vector<std::filesystem::path>& documents);
  // The connector card's flow state and where its buttons go.
  ConnectorCardState connector_state(const core::ConnectorCard& card, bool is_last);
  void start_connect(const core::ConnectorCard& card, bool is_last);
  void wait_connect(std::string session, std::string connector, std::string title, bool is_last,
                    uint64_t generation, int call);
  // Sends a card's answer; false (nothing sent) while the thread runs.
  bool send_reply(const std::string& text);
  QIcon icon(std::string_view name, const QColor& color);
  // What the free row builders draw with and where their clicks go.
  RowBuild row_build();
  // Only the view and its icons, for the icon helpers.
  RowBuild icon_build();
  // Runs a background job's result on the UI thread while the view lives.
  Post ui_post();
  // An item's icon, "icons/<name>.svg" or <name>, 16 px.
  QLabel* icon_label(std::string_view name, const QColor& color, QWidget* parent);
  // `widgets` (nulls skipped) in one row, left-aligned.
  static QWidget* icon_row(std::initializer_list<QWidget*> widgets, QWidget* parent);
  std::string status_text() const;
  QWidget* make_item(size_t index, bool live, QWidget* parent);
  // The rows' keys under the view's context (a streaming frame keys its
  // own turn, not the thread).
  std::vector<uint64_t> compute_keys();
  // Keys the rows again from the items, and drops a waiting frame.
  void update_rows();
  // The frame of streamed text: the running reply's text view takes the
  // new text in place when the reply stays one text; else its row is made
  // again.
  void draw_streamed();
  bool continue_reply(QWidget* row);
  void refresh();
  void place_latest();
  void place_rail();
  bool rail_shown() const;
  // Where the rows' text starts: past the rail and its gap while it shows.
  int wanted_text_left() const;
  bool working() const { return activity_.running && !activity_.stopping; }

  VirtualList* list_ = nullptr;
  QObject* enter_presses_ = nullptr;
  QPushButton* latest_ = nullptr;
  TurnRail* rail_ = nullptr;
  int text_left_ = 0;
  // The colours the icons of the realised rows were tinted with.
  std::array<QRgb, 5> icon_colours_{};
  std::vector<TurnRailEntry> rail_entries_;
  // The mark and whether the rail shows, as the rail was last handed them
  // with `rail_entries_`; none once the entries may have changed since.
  struct RailGiven {
    size_t current = 0;
    bool shown = false;
    bool operator==(const RailGiven&) const = default;
  };
  std::optional<RailGiven> rail_given_;
  std::optional<uint64_t> thread_id_;
  CardRenderer card_renderer_;
  // The items, their turns and the rows' keys.
  ConversationRows rows_;
  ThreadActivity activity_;
  bool remote_ = false;
  std::optional<std::string> machine_;
  // View state of the shown thread: expanded items and the user's choice
  // per tool group.
  std::set<size_t> expanded_;
  std::map<size_t, bool> group_expanded_;
  // Turns whose folded work the user opened, by first work item.
  std::set<size_t> work_expanded_;
  // The answer whose text was copied last.
  std::optional<size_t> copied_;
  // The same of the threads shown before, kept for their return.
  struct Folds {
    std::set<size_t> expanded;
    std::map<size_t, bool> group_expanded;
    std::set<size_t> work_expanded;
    std::optional<size_t> copied;
  };
  std::map<uint64_t, Folds> kept_folds_;
  // The faces other than the transcript.
  QWidget* load_face_ = nullptr;
  QLabel* load_icon_ = nullptr;
  const char* load_icon_name_ = "loader";
  QLabel* load_title_ = nullptr;
  QLabel* load_error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QWidget* empty_face_ = nullptr;
  NoticeFace* notice_face_ = nullptr;
  std::optional<uint64_t> load_thread_;
  // The thread whose load this view asked for and has not seen start.
  std::optional<uint64_t> load_requested_;
  std::optional<std::filesystem::path> project_;
  // The kit's render cache, or this view's own while it has no kit.
  SvgRenderCache& renders() { return kit_ ? kit_->renders : renders_; }
  SvgRenderCache renders_;
  // The copied state of the code blocks of replies, kept across rebuilds.
  CodeBlockStates code_states_;
  TurnImageCache images_{64 * 1024 * 1024};
  ConnectStates connects_;
  // Connected cards whose automatic message the busy thread refused.
  std::set<std::string> unsent_;
  // Cards whose click the busy thread refused.
  std::set<std::string> refused_;
  ServiceTransport transport_;
  BlockingRunner runner_;
  DeviceRpc rpc_;
  TranscriptLookups lookups_;
  KitContext* kit_ = nullptr;
  // The agents' icons of a view given no kit.
  std::unique_ptr<KitContext> own_kit_;
  bool was_running_ = false;
  // Automation cards (thread:slot) whose Enable call runs, and the errors
  // of the failed ones.
  std::set<std::string> enabling_;
  std::map<std::string, std::string> enable_errors_;
  uint64_t view_revision_ = 0;
  // Text streamed into the running reply waits here for the next frame
  // (at most one frame's time from its first delta), so a burst of deltas
  // is laid out once and input in between never waits for it.
  QTimer* frame_ = nullptr;
  // While a row is made: the images it asks for.
  std::vector<std::string>* row_images_ = nullptr;
  static constexpr const char* kRowImages = "mirvane-row-images";
};

}  // namespace mirvane::desktop
