#include "desktop/conversation/conversation_view.h"

#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_markdown.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/conversation/agent_brand.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/picture_push_button.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/rounded_frame.h"
#include "desktop/kit/selectable_label.h"
#include "desktop/kit/font_scale.h"
#include "desktop/kit/click_frame.h"
#include "platform/home_dir.h"

#include "base/utf8.h"
#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/apply_event.h"
#include "core/model/threads/cache_miss.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/tool_describe.h"
#include "core/model/turn_cards/choice_detect.h"
#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/automation_card.h"
#include "desktop/conversation/file_cards.h"
#include "desktop/conversation/live_spinner.h"
#include "desktop/conversation/live_status.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/reveal_file.h"
#include "desktop/conversation/turn_documents.h"
#include "desktop/conversation/reply_links.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/thinking_text.h"
#include "desktop/conversation/tool_facts.h"
#include "desktop/conversation/turn_files.h"
#include "desktop/conversation/tool_groups.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/turn_labels.h"
#include "desktop/conversation/turn_usage.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/markdown_document.h"
#include "desktop/style/window_style.h"
#include "core/model/paths.h"

#include <QGraphicsOpacityEffect>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QPromise>
#include <QThreadPool>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QPointer>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QMessageBox>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {
namespace {

QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QString id(const char* name, size_t n) { return QStringLiteral("%1-%2").arg(name).arg(n); }

// The place of the texts around a choice card among a reply's texts,
// past any segment of the reply.
constexpr size_t kChoiceTextPart = size_t(1) << 20;

// The name the code blocks of one text of a reply are keyed by: the
// thread, the reply's item and the text's place in the reply (0 the whole
// reply, 1 + k its segment k).
std::string reply_key_name(const std::optional<uint64_t>& thread, size_t item, size_t part) {
  return "thread-" + std::to_string(thread.value_or(0)) + "-reply-" + std::to_string(item) + "-" + std::to_string(part);
}

// Item texts are never rich text, whatever they look like.
SelectableLabel* plain(const QString& text, QWidget* parent, bool wrap = true) {
  // Selectable once the pointer reaches it: the rows in view hold many.
  auto* l = new SelectableLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(wrap);
  return l;
}

// `card` at the start of a row of its own. A column measures its rows'
// wrapped texts at its whole width; a row gives a card no more than its
// maximum width, so the texts of a narrower card are measured as drawn.
QWidget* at_start(QWidget* card, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The card takes the room up to its maximum width, the rest stays empty.
  card->setSizePolicy(QSizePolicy::Expanding, card->sizePolicy().verticalPolicy());
  row->addWidget(card, 1);
  row->addStretch(0);
  return holder;
}

// The part of a tool's output its box holds; the rest is left out so a
// huge output never reaches the text layout.
constexpr size_t kOutputBoxBytes = 256 * 1024;

// The rows' side margins, and the rail: its left edge, width and the gap
// it keeps from the text beside it.
constexpr int kRowMargin = 24;
constexpr int kRailLeft = 12;
constexpr int kRailWidth = 16;
constexpr int kRailGap = 8;
// A frame at 60 frames a second, less a little: how long streamed text
// waits at most before it is drawn.
constexpr int kFrameMs = 12;

// The palette colours the view tints icons and the rail's ticks with.
std::array<QRgb, 5> icon_colours_of(const QPalette& palette) {
  return {palette.color(QPalette::Text).rgba(), palette.color(QPalette::PlaceholderText).rgba(),
          palette.color(QPalette::Link).rgba(), palette.color(QPalette::Window).rgba(),
          palette.color(QPalette::Mid).rgba()};
}

// The largest box of a single image preview.
constexpr QSize kImageFit(360, 260);

// Enter, Return (keypad too) or Space without other modifiers.
bool is_press_key(const QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

// The focus frame of a control drawn by hand.
void paint_focus(QWidget* w) {
  if (!w->hasFocus()) return;
  QPainter p(w);
  QStyleOptionFocusRect option;
  option.initFrom(w);
  option.rect = w->rect().adjusted(1, 1, -1, -1);
  w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, w);
}

// `Base` taking the focus, answering Enter or Space while focused as a
// click, and drawing its focus frame.
template <class Base>
class KeyPressed : public Base {
 public:
  template <class... Args>
  explicit KeyPressed(std::function<void()> on_click, Args&&... args)
      : Base(std::forward<Args>(args)...), on_click_(std::move(on_click)) {
    this->setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!is_press_key(event)) return Base::keyPressEvent(event);
    event->accept();
    click();
  }
  void paintEvent(QPaintEvent* event) override {
    Base::paintEvent(event);
    paint_focus(this);
  }
  // Runs a copy: the click may drop this widget.
  void click() {
    auto on_click = on_click_;
    on_click();
  }

 private:
  std::function<void()> on_click_;
};

// A plain label that reports a click, or Enter or Space while focused.
class ClickLabel : public KeyPressed<QLabel> {
 public:
  ClickLabel(const QString& text, std::function<void()> on_click, QWidget* parent)
      : KeyPressed<QLabel>(std::move(on_click), parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
  }
};

// A card that reports a click anywhere on it but on its own buttons, and
// Enter or Space while focused.
class ClickCard : public KeyPressed<ClickFrame> {
 public:
  ClickCard(const std::function<void()>& on_click, QWidget* parent) : KeyPressed<ClickFrame>(on_click, on_click, parent) {
    setFrameShape(QFrame::StyledPanel);
  }
};

// A file card: the card named `name` at most `max_width` wide, which
// `on_click` answers, with `tile` in its icon tile and then a column of
// `title` (named `title_name`) over `second` (named `second_name`, left out
// when empty). `line` is the card's row, for what follows the texts.
ClickCard* file_card(const std::function<void()>& on_click, const QString& name, int max_width, const QPixmap& tile,
                     const QString& title, const QString& title_name, const QString& second,
                     const QString& second_name, QWidget* parent, QHBoxLayout*& line) {
  auto* card = new ClickCard(on_click, parent);
  card->setObjectName(name);
  card->setMinimumWidth(210);
  card->setMaximumWidth(max_width);
  line = new QHBoxLayout(card);
  line->setContentsMargins(10, 8, 10, 8);
  line->setSpacing(10);
  auto* icon = new QLabel(card);
  icon->setFixedSize(32, 32);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(tile);
  line->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  QLabel* first = plain(title, card, false);
  first->setObjectName(title_name);
  texts->addWidget(first);
  if (!second.isEmpty()) {
    QLabel* under = plain(second, card, false);
    under->setObjectName(second_name);
    texts->addWidget(under);
  }
  line->addLayout(texts, 1);
  return card;
}

// The transcript's buttons take the focus (Tab, or a click) and answer
// Enter as Space does. None is a default button: Enter typed elsewhere
// (the composer) never presses one.
class EnterPresses : public QObject {
 public:
  explicit EnterPresses(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (!button || mods != Qt::NoModifier || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
      return QObject::eventFilter(watched, event);
    key->accept();
    button->click();
    return true;
  }
};

// The user's message with its copy and resend buttons, which keep their
// place and show while the pointer is over the message or the focus is on
// one of them; hidden, they stay in the Tab order (drawn fully
// transparent), so the keyboard reaches them.
class HoverGroup : public QWidget {
 public:
  explicit HoverGroup(QWidget* parent) : QWidget(parent) {}
  void set_actions(QWidget* actions) {
    actions_ = actions;
    fade_ = new QGraphicsOpacityEffect(actions_);
    actions_->setGraphicsEffect(fade_);
    for (QAbstractButton* b : actions_->findChildren<QAbstractButton*>()) b->installEventFilter(this);
    show_actions();
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    hovered_ = true;
    show_actions();
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    hovered_ = false;
    show_actions();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      focused_ = event->type() == QEvent::FocusIn;
      show_actions();
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void show_actions() {
    if (fade_) fade_->setOpacity(hovered_ || focused_ ? 1.0 : 0.0);
  }

  QWidget* actions_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  bool hovered_ = false;
  bool focused_ = false;
};

// The user's words in their bubble: a rounded background, painted (a
// style sheet costs a style pass for it and its label on every frame).
class UserBubble : public QFrame {
 public:
  UserBubble(const QColor& background, QWidget* parent) : QFrame(parent), frame_(background, std::nullopt, 12) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    frame_.paint(p, rect(), devicePixelRatioF());
  }

 private:
  RoundedFrame frame_;
};

// The row of a bubble: the bubble at its end, at most 82 % of the row wide.
class BubbleRow : public QWidget {
 public:
  BubbleRow(QWidget* bubble, QWidget* parent) : QWidget(parent), bubble_(bubble) {
    bubble->setParent(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(bubble);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    bubble_->setMaximumWidth(std::max(1, width() * 82 / 100));
  }

 private:
  QWidget* bubble_;
};

// What the divider above a user message says: "New session" (with the
// time when known) for a message that starts a new session, the time alone
// above a scheduled task's message, else nothing.
std::string user_message_divider(const core::UserMessage& m) {
  std::string time;
  if (m.at && *m.at != 0) time = core::format_time_label(static_cast<int64_t>(*m.at));
  if (m.fresh) {
    std::string label(core::i18n_translate("New session"));
    return time.empty() ? label : label + " · " + time;
  }
  return m.task ? time : std::string();
}

// The box of an approval, plan or error card: a panel as the file cards
// have.
QWidget* card_frame(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::StyledPanel);
  return f;
}

}  // namespace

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
  connect(list_, &VirtualList::scrolled, this, [this](size_t, bool following) {
    latest_->setVisible(!following);
    place_latest();
    place_rail();
  });
}

void ConversationView::build_faces() {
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

void ConversationView::switch_folds(std::optional<uint64_t> thread) {
  if (thread_id_ == thread) return;
  if (thread_id_) {
    kept_folds_[*thread_id_] = Folds{std::move(expanded_), std::move(group_expanded_),
                                     std::move(work_expanded_), copied_};
  }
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

void ConversationView::forget_thread(uint64_t thread_id) {
  kept_folds_.erase(thread_id);
  if (load_requested_ == thread_id) load_requested_.reset();
}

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
    load_requested_ = thread_id;
    Q_EMIT load_thread(thread_id);
  }
}

void ConversationView::set_device_rpc(DeviceRpc rpc) { rpc_ = std::move(rpc); }

void ConversationView::set_lookups(TranscriptLookups lookups) { lookups_ = std::move(lookups); }

namespace {

std::optional<uint64_t> clock_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (secs < 0) return std::nullopt;
  return static_cast<uint64_t>(secs);
}

// A regular file's modification time; a stat, which never blocks on FIFOs.
std::optional<uint64_t> regular_file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtime);
}

}  // namespace

void ConversationView::find_local_turn_files(const TranscriptTurn& turn, bool running,
                                             std::vector<std::filesystem::path>& images,
                                             std::vector<std::filesystem::path>& documents) {
  std::optional<std::filesystem::path> home;
  if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  const std::filesystem::path app_home = core::app_home_dir();
  const TurnWindow window = turn_window(items_, turn, running, clock_now());
  std::vector<std::filesystem::path> generated;
  for (size_t i : turn.work_items) {
    for (auto& p : generated_image_paths(items_[i])) generated.push_back(std::move(p));
  }
  auto belongs = [&](const std::filesystem::path& p) {
    if (is_thread_file_path(p, false, app_home)) return regular_file_mtime(p).has_value();
    const std::optional<uint64_t> mtime = regular_file_mtime(p);
    return mtime && window.contains(*mtime);
  };
  // An image counts once its header gave a size.
  auto add_image = [&](const std::filesystem::path& p) {
    request_image(p);
    const ImageProbe* probe = images_.find(p.string());
    if (!probe || probe->kind != ImageProbe::Kind::Image) return;
    if (std::find(generated.begin(), generated.end(), p) != generated.end()) return;
    file_refs_push_unique(images, p, false);
  };
  for (size_t i : turn.shown_items) {
    const auto* a = items_[i].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    if (shaped.str().find('[') == std::string_view::npos) continue;
    for (const MarkdownLink& link : markdown_links(shaped.str())) {
      const std::optional<FileLinkTarget> t = file_link_target(link.url, tool_root(), home);
      if (!t) continue;
      if (link.image) {
        if (core::is_image_file(t->path) && belongs(t->path)) add_image(t->path);
        continue;
      }
      if (t->inside || !belongs(t->path)) continue;
      if (core::is_image_file(t->path)) {
        add_image(t->path);
      } else if (is_document_extension(t->path)) {
        file_refs_push_unique(documents, t->path, false);
      }
    }
  }
}

void ConversationView::find_remote_turn_files(const TranscriptTurn& turn, bool running,
                                              std::vector<std::filesystem::path>& images,
                                              std::vector<std::filesystem::path>& documents) {
  std::vector<std::filesystem::path> refs;
  for (size_t i : turn.shown_items) {
    const auto* a = items_[i].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    if (shaped.str().find('[') == std::string_view::npos) continue;
    collect_remote_file_refs(shaped.str(), project_, refs);
  }
  if (refs.empty()) return;
  std::vector<std::filesystem::path> generated;
  for (size_t i : turn.work_items) {
    for (auto& p : generated_image_paths(items_[i])) generated.push_back(std::move(p));
  }
  const TurnWindow window = turn_window(items_, turn, running, clock_now());
  const bool by_time = window.present && window.changes_files;
  std::vector<std::filesystem::path> found_images;
  auto listed = [](const std::vector<std::filesystem::path>& list, const std::filesystem::path& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  auto take = [&](const std::filesystem::path& p) {
    if (core::is_image_file(p)) {
      found_images.push_back(p);
    } else if (is_document_extension(p)) {
      file_refs_push_unique(documents, p, true);
    }
  };
  auto skipped = [&](const std::filesystem::path& p) {
    return listed(documents, p) || listed(images, p) || listed(generated, p);
  };
  // The files that count by time are asked for together, in order.
  std::vector<std::string> query;
  if (by_time) {
    for (const std::filesystem::path& p : refs) {
      if (skipped(p) || is_thread_file_path(p, true, {})) continue;
      if (std::find(query.begin(), query.end(), p.string()) == query.end()) query.push_back(p.string());
    }
  }
  std::vector<std::optional<uint64_t>> times;
  if (!query.empty() && lookups_.file_mtimes) times = lookups_.file_mtimes(*machine_, query);
  auto in_window = [&](const std::filesystem::path& p) {
    const auto at = std::find(query.begin(), query.end(), p.string());
    const size_t k = static_cast<size_t>(at - query.begin());
    return at != query.end() && k < times.size() && times[k] && window.contains(*times[k]);
  };
  for (const std::filesystem::path& p : refs) {
    if (skipped(p)) continue;
    if (is_thread_file_path(p, true, {}) || in_window(p)) take(p);
  }
  for (const std::filesystem::path& p : found_images) {
    // Until its copy exists an image shows as a file.
    if (display_path(p).empty()) {
      file_refs_push_unique(documents, p, true);
    } else if (!listed(images, p)) {
      images.push_back(p);
    }
  }
}

std::filesystem::path ConversationView::display_path(const std::filesystem::path& path) {
  if (!machine_ || !core::is_image_file(path)) return path;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  if (!lookups_.image_local_copy) return {};
  return lookups_.image_local_copy(*machine_, path.lexically_normal().generic_string()).value_or(std::filesystem::path());
}

bool ConversationView::rail_shown() const {
  // Only a wide transcript with two turns or more has a rail.
  return list_->isVisibleTo(this) && width() >= 768 && rail_entries_.size() >= 2;
}

int ConversationView::wanted_text_left() const {
  return rail_shown() ? std::max(kRowMargin, kRailLeft + kRailWidth + kRailGap) : kRowMargin;
}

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
  place_rail();
}

void ConversationView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  const std::array<QRgb, 5> colours = icon_colours_of(palette());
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
  latest_->adjustSize();
  latest_->move((width() - latest_->width()) / 2, height() - latest_->height() - 14);
  latest_->raise();
}

void ConversationView::show_thread(const core::Thread& thread, const ThreadActivity& activity) {
  if (thread.items.empty() && !activity.queued) {
    show_nothing();
    return;
  }
  show_face(list_);
  const bool same = thread_id_ == thread.id;
  // The first item that differs; the mirror keeps unchanged prefixes.
  size_t first = 0;
  bool streamed = false;
  if (same) {
    const size_t common = std::min(items_.size(), thread.items.size());
    while (first < common && items_[first] == thread.items[first]) ++first;
    // Only more text of the running turn's last reply: drawn with the
    // next frame.
    if (activity.running && was_running_ && activity == activity_ && first + 1 == items_.size() &&
        thread.items.size() == items_.size()) {
      const auto* was = items_.back().get<core::AssistantItem>();
      const auto* now = thread.items.back().get<core::AssistantItem>();
      streamed = was && now && now->text.size() > was->text.size() && now->text.starts_with(was->text);
    }
  } else {
    turns_.clear();
    turn_keys_valid_ = 0;
    switch_folds(thread.id);
  }
  // A finished turn has the copies and times asked for afresh.
  if (same && was_running_ && !activity.running && lookups_.turn_finished) lookups_.turn_finished();
  was_running_ = activity.running;
  // Only the changed tail is copied.
  items_.resize(std::min(first, items_.size()));
  items_.insert(items_.end(), thread.items.begin() + static_cast<std::ptrdiff_t>(items_.size()), thread.items.end());
  activity_ = activity;
  remote_ = thread.machine.has_value();
  machine_ = thread.machine;
  project_ = thread.project;
  const size_t kept = update_transcript_turns(items_, first, turns_);
  turn_keys_valid_ = std::min(turn_keys_valid_, kept);
  // The rail's entries first: whether it shows decides where the rows'
  // text starts, and so the rows made now.
  update_turn_rail_entries(items_, turns_, same ? kept : 0, rail_entries_);
  rail_given_.reset();
  if (const int left = wanted_text_left(); left != text_left_) {
    text_left_ = left;
    ++view_revision_;
  }
  if (!same) {
    thread_id_ = thread.id;
    list_->set_following(true);
    frame_->stop();
    list_->reset(compute_keys());
  } else if (streamed) {
    if (!frame_->isActive()) frame_->start();
  } else {
    update_rows();
  }
  place_rail();
}

void ConversationView::draw_streamed() {
  const std::vector<uint64_t> keys = compute_keys();
  if (!turns_.empty()) {
    const size_t row = turns_.size() - 1;
    QWidget* w = row < list_->row_count() ? list_->row_widget(row) : nullptr;
    if (w && list_->row_key(row) != keys[row] && continue_reply(w)) list_->rekey_in_place(row, keys[row]);
  }
  list_->update_keys(keys);
}

bool ConversationView::continue_reply(QWidget* row) {
  const size_t index = items_.size() - 1;
  const auto* reply = items_[index].get<core::AssistantItem>();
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
  frame_->stop();
  list_->update_keys(compute_keys());
}

void ConversationView::show_device_notice(const std::string& icon, const std::string& title,
                                          const std::optional<std::string>& detail) {
  notice_face_->show_notice(icon, title, detail);
  show_nothing();
  show_face(notice_face_);
}

void ConversationView::show_nothing() {
  show_face(empty_face_);
  if (!thread_id_) return;
  switch_folds(std::nullopt);
  thread_id_.reset();
  items_.clear();
  turns_.clear();
  turn_keys_valid_ = 0;
  activity_ = ThreadActivity{};
  remote_ = false;
  machine_.reset();
  project_.reset();
  list_->set_following(true);
  frame_->stop();
  list_->reset(compute_keys());
  rail_entries_.clear();
  rail_given_.reset();
  place_rail();
}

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
  if (!(ctx == keyed_context_)) {
    keyed_context_ = ctx;
    turn_keys_valid_ = 0;
  }
  // A turn's key says whether it is the last: when the count changed, the
  // turn that was last and the one that is now are keyed again.
  size_t valid = std::min({turn_keys_valid_, turn_keys_.size(), turns_.size()});
  if (turn_keys_.size() != turns_.size()) {
    const size_t shorter = std::min(turn_keys_.size(), turns_.size());
    valid = std::min(valid, shorter > 0 ? shorter - 1 : 0);
  }
  turn_keys_.resize(turns_.size());
  for (size_t k = valid; k < turns_.size(); ++k) {
    turn_keys_[k] = turn_row_key(k, turns_[k], k + 1 == turns_.size(), items_, ctx);
  }
  turn_keys_valid_ = turns_.size();
  std::vector<uint64_t> keys;
  keys.reserve(turns_.size() + 2);
  keys.assign(turn_keys_.begin(), turn_keys_.end());
  if (working()) keys.push_back(status_row_key(status_text(), ctx));
  keys.push_back(kFinalRowKey);
  return keys;
}

std::string ConversationView::status_text() const {
  if (activity_.note) return *activity_.note;
  std::optional<TranscriptTurn> last;
  if (!turns_.empty()) last = turns_.back();
  return live_status_text(items_, last, activity_.folder ? activity_.folder : project_);
}

QIcon ConversationView::icon(std::string_view name, const QColor& color) {
  return QIcon(kit_icon_pixmap(renders(), name, color, 16, devicePixelRatioF()));
}

QLabel* ConversationView::icon_label(std::string_view name, const QColor& color, QWidget* parent) {
  if (name.substr(0, 6) == "icons/") name.remove_prefix(6);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".svg") name.remove_suffix(4);
  auto* l = new QLabel(parent);
  l->setFixedSize(16, 16);
  l->setPixmap(kit_icon_pixmap(renders(), name, color, 16, devicePixelRatioF()));
  return l;
}

QWidget* ConversationView::spinner(QWidget* parent) {
  return new LiveSpinner(kit_icon_pixmap(renders(), "loader-circle", palette().color(QPalette::PlaceholderText), 16,
                                         devicePixelRatioF()),
                         16, parent);
}

QWidget* ConversationView::icon_row(std::initializer_list<QWidget*> widgets, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // A wrapping text takes the row's width (beside a stretch it would be
  // squeezed to its narrowest, a word a line).
  bool wraps = false;
  for (QWidget* child : widgets) {
    if (!child) continue;
    child->setParent(w);
    auto* label = qobject_cast<QLabel*>(child);
    const bool fills = label && label->wordWrap();
    wraps = wraps || fills;
    row->addWidget(child, fills ? 1 : 0);
  }
  if (!wraps) row->addStretch();
  return w;
}

Post ConversationView::ui_post() {
  // A result that arrives after the view is gone goes nowhere.
  QPointer<ConversationView> self(this);
  return [self](std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, [self, f = std::move(f)] {
      if (self) f();
    });
  };
}

void ConversationView::take_keys(QAbstractButton* button) {
  button->setFocusPolicy(Qt::StrongFocus);
  button->installEventFilter(enter_presses_);
}

void ConversationView::refresh() {
  ++view_revision_;
  // A control pressed with the keyboard is usually made again with its
  // row: the focus goes to the new control of the same name.
  QWidget* focused = QApplication::focusWidget();
  const QString name = focused && list_->isAncestorOf(focused) ? focused->objectName() : QString();
  QPointer<QWidget> was(focused);
  update_rows();
  if (name.isEmpty()) return;
  auto restore = [this, was, name] {
    if (was && was->isVisible() && was->hasFocus()) return;
    // Unless the focus went out of the transcript meanwhile.
    QWidget* now = QApplication::focusWidget();
    if (now && now != was && now != list_ && !list_->isAncestorOf(now)) return;
    for (QWidget* w : list_->findChildren<QWidget*>(name))
      if (w != was && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) return w->setFocus(Qt::OtherFocusReason);
  };
  restore();
  QTimer::singleShot(0, this, restore);
}

QWidget* ConversationView::make_row(size_t row, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(text_left_, row == 0 ? kRowMargin : 0, kRowMargin, 0);
  col->setSpacing(0);
  const size_t n = turns_.size();
  if (row >= n) {
    if (row == n && working()) {
      SelectableLabel* line = plain(q(status_text()), w, false);
      // On the list's background, as the row fills none.
      line->set_picture_ground(list_->viewport());
      line->setObjectName("working");
      col->addSpacing(16);
      col->addWidget(line);
    } else {
      w->setFixedHeight(24);
    }
    return w;
  }
  const TranscriptTurn& turn = turns_[row];
  const bool running = working() && row + 1 == n && !turn.end_item;
  const bool top = !turn.user_message && row == 0;
  if (turn.user_message) {
    if (row > 0) col->addSpacing(40);
    col->addWidget(make_item(*turn.user_message, false, w));
  }
  // Work counts unless it is only the turn's end and granted approvals.
  bool has_work = false;
  for (size_t i : turn.work_items) {
    const core::ChatItem& item = items_[i];
    if (item.get<core::TurnEnd>()) continue;
    if (const auto* ap = item.get<core::ApprovalItem>(); ap && ap->decision && *ap->decision != "deny") {
      continue;
    }
    has_work = true;
  }
  // A settled turn's last reply that asks a choice question in plain text
  // gives its question as a card in place of its list.
  std::optional<std::pair<size_t, core::NormalizedChoiceCard>> choice;
  if (!running && card_renderer_ && thread_id_) choice = find_turn_choice(turn);
  std::vector<size_t> replies = turn.shown_items;
  if (choice) std::erase(replies, choice->first);
  if (has_work && !running) {
    if (!top) col->addSpacing(16);
    // Flat buttons centre their text: held at their own width, on the left.
    // (Absolute: the header lays itself out right to left.)
    col->addWidget(make_work_header(turn, w), 0, Qt::AlignLeft | Qt::AlignAbsolute);
    if (work_expanded_.count(turn.work_items.front()) > 0) {
      add_item_list(col, turn.work_items, false, false, w);
    }
    add_item_list(col, replies, false, false, w);
  } else {
    std::vector<size_t> indices = turn.work_items;
    indices.insert(indices.end(), replies.begin(), replies.end());
    std::sort(indices.begin(), indices.end());
    add_item_list(col, indices, top, running, w);
  }
  if (choice) {
    const auto& [index, card] = *choice;
    if (QWidget* pre = make_text_block(card.title, reply_key_name(thread_id_, index, kChoiceTextPart), w)) {
      pre->setObjectName(id("choice-pre", index));
      col->addSpacing(12);
      col->addWidget(pre);
    }
    ReplyCard c = reply_card_base(index);
    c.choice = &card;
    if (QWidget* drawn = card_renderer_(c, w)) {
      if (!card.title.empty() || !top || !replies.empty() || has_work) col->addSpacing(12);
      col->addWidget(drawn);
    }
    if (QWidget* post = make_text_block(card.footer, reply_key_name(thread_id_, index, kChoiceTextPart + 1), w)) {
      post->setObjectName(id("choice-post", index));
      col->addSpacing(12);
      col->addWidget(post);
    }
  }
  std::vector<size_t> all = turn.work_items;
  all.insert(all.end(), turn.shown_items.begin(), turn.shown_items.end());
  std::sort(all.begin(), all.end());
  // The item that names the turn's cards, and whether they take answers.
  const size_t anchor = !turn.shown_items.empty()  ? turn.shown_items.back()
                        : !turn.work_items.empty() ? turn.work_items.back()
                                                   : 0;
  const bool is_last = row + 1 == n;
  const bool answerable = is_last && !running && !activity_.running;
  {
    // The documents the turn's tools wrote, and for another device's turn
    // the files its replies name.
    std::vector<std::filesystem::path> documents;
    std::vector<std::filesystem::path> images;
    for (size_t i : turn.work_items) {
      if (const auto* t = items_[i].get<core::ToolItem>()) {
        collect_written_document(*t, tool_root(), remote_, documents);
      }
    }
    if (machine_) {
      find_remote_turn_files(turn, running, images, documents);
    } else {
      find_local_turn_files(turn, running, images, documents);
    }
    if (!images.empty()) {
      col->addSpacing(12);
      col->addWidget(make_images("turn-generated-image", anchor, images, w));
    }
    if (!documents.empty()) {
      col->addSpacing(12);
      col->addWidget(make_documents(anchor, documents, w));
    }
  }
  const std::vector<core::ConnectorCard> cards = core::connector_cards_of_turn(items_, all);
  if (!cards.empty()) {
    for (size_t p = 0; p < cards.size(); ++p) {
      col->addSpacing(12);
      col->addWidget(at_start(make_connector_card(cards[p], anchor, p, is_last, answerable, w), w));
    }
  }
  const std::vector<core::AutomationPrompt> prompts = core::automation_cards_of_turn(items_, all);
  if (!prompts.empty()) {
    for (size_t p = 0; p < prompts.size(); ++p) {
      col->addSpacing(12);
      col->addWidget(at_start(make_automation_card(prompts[p], anchor * 64 + p, answerable, w), w));
    }
  }
  if (QWidget* footer = make_footer(turn, w)) col->addWidget(footer);
  return w;
}

void ConversationView::add_item_list(QVBoxLayout* col, const std::vector<size_t>& indices,
                                     bool starts_list, bool running, QWidget* parent) {
  const std::vector<ItemEntry> entries = group_item_entries(items_, indices);
  const std::optional<size_t> latest = latest_item(items_, indices, running);
  for (size_t k = 0; k < entries.size(); ++k) {
    col->addSpacing(entry_spacing(items_, entries, k, starts_list));
    const ItemEntry& e = entries[k];
    if (e.kind == ItemEntry::Kind::ToolGroup) {
      col->addWidget(make_group(e.indices, running, k + 1 == entries.size(), parent));
    } else if (e.kind == ItemEntry::Kind::ImageGroup) {
      std::vector<std::filesystem::path> paths;
      for (size_t i : e.indices) {
        for (auto& p : generated_image_paths(items_[i])) paths.push_back(std::move(p));
      }
      col->addWidget(plain(q(generated_images_text(paths.size())), parent));
      col->addSpacing(8);
      col->addWidget(make_images("gallery-image", e.indices.front(), paths, parent));
    } else {
      const size_t i = e.indices.front();
      col->addWidget(make_item(i, latest == i, parent));
    }
  }
}

QWidget* ConversationView::make_work_header(const TranscriptTurn& turn, QWidget* parent) {
  const size_t first = turn.work_items.front();
  const bool open = work_expanded_.count(first) > 0;
  auto* header = new PicturePushButton(q(worked_label(turn.duration_ms)), parent);
  // It stands on the list's background (the rows fill none of their own).
  header->set_picture_ground(list_->viewport());
  header->setObjectName(id("worked", first));
  header->setFlat(true);
  take_keys(header);
  header->setLayoutDirection(Qt::RightToLeft);  // the chevron after the label
  header->setIcon(icon(open ? "chevron-down" : "chevron-right",
                       palette().color(QPalette::PlaceholderText)));
  header->setProperty("expanded", open);
  connect(header, &QPushButton::clicked, this, [this, first] {
    if (!work_expanded_.erase(first)) work_expanded_.insert(first);
    refresh();
  });
  return header;
}

QWidget* ConversationView::make_footer(const TranscriptTurn& turn, QWidget* parent) {
  if (!turn.end_item) return nullptr;
  const auto* end = items_[*turn.end_item].get<core::TurnEnd>();
  if (!end) return nullptr;
  // The answer: the turn's last reply that shows any text.
  std::optional<size_t> answer_index;
  std::string answer;
  for (auto it = turn.shown_items.rbegin(); it != turn.shown_items.rend(); ++it) {
    const auto* a = items_[*it].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    if (base::trim_unicode_space(shaped.str()).empty()) continue;
    answer = std::string(shaped.str());
    answer_index = *it;
    break;
  }
  if (!answer_index && !end->usage) return nullptr;
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  if (end->usage) {
    const std::optional<core::ContextDrop> drop = core::turn_context_drop(items_, *turn.end_item);
    auto* usage = new PictureToolButton(w);
    // It stands on the list's background, as the footer fills none.
    usage->set_picture_ground(list_->viewport());
    usage->setObjectName(id("turn-usage", *turn.end_item));
    usage->setAutoRaise(true);
    take_keys(usage);
    usage->setFixedSize(28, 28);
    // Amber: the turn had to send its whole context again.
    usage->setIcon(drop ? icon("circle-alert", QColor(0xd9, 0x77, 0x06)) : icon("info", muted));
    usage->setProperty("cache-miss", drop.has_value());
    usage->setToolTip(q(usage_card_text(turn_usage_card(*end->usage, drop))));
    row->addWidget(usage);
  }
  if (answer_index) {
    const size_t index = *answer_index;
    auto* copy = new PictureToolButton(w);
    copy->set_picture_ground(list_->viewport());
    copy->setObjectName(id("copy-answer", index));
    copy->setAutoRaise(true);
    take_keys(copy);
    copy->setFixedSize(28, 28);
    const bool copied = copied_ == index;
    copy->setIcon(icon(copied ? "check" : "copy", muted));
    copy->setProperty("copied", copied);
    copy->setToolTip(q(core::i18n_translate("Copy")));
    connect(copy, &QToolButton::clicked, this, [this, index, text = q(answer)] {
      QGuiApplication::clipboard()->setText(text);
      copied_ = index;
      refresh();
    });
    row->addWidget(copy);
  }
  if (end->at) {
    QLabel* time = plain(q(core::format_time_label(static_cast<int64_t>(*end->at))), w, false);
    time->setObjectName(id("turn-time", *turn.end_item));
    row->addWidget(time);
  }
  row->addStretch();
  return w;
}

std::optional<std::filesystem::path> ConversationView::tool_root() const {
  if (remote_) return project_;
  return activity_.folder ? activity_.folder : project_;
}

QWidget* ConversationView::make_tool(size_t index, QWidget* parent) {
  const core::ToolItem& tool = *items_[index].get<core::ToolItem>();
  const std::optional<std::filesystem::path> root = tool_root();
  const bool finished = tool.status != core::ToolStatus::Running;
  const std::optional<std::string_view> detail =
      tool.detail ? std::optional<std::string_view>(*tool.detail) : std::nullopt;
  const ToolItemText t = tool_item_text(tool.title, detail, finished, root);
  QString text = q(t.text);
  if (tool.status == core::ToolStatus::Failed) {
    const bool run = split_tool_title(tool.title, detail).label == "Run";
    text += QStringLiteral("  ") + q(core::i18n_translate(run ? "non-zero exit" : "failed"));
  }
  const ToolFacts facts = tool_facts(tool, root);
  const bool open = facts.expandable && expanded_.count(index) > 0;
  QLabel* header = nullptr;
  if (facts.expandable) {
    header = new ClickLabel(text, [this, index] {
      if (!expanded_.erase(index)) expanded_.insert(index);
      refresh();
    }, parent);
  } else if (facts.file) {
    const QString path = QString::fromStdString(facts.file->string());
    const QString device = q(machine_.value_or(""));
    header = new ClickLabel(text, [this, path, device] { Q_EMIT open_file(path, device); }, parent);
  } else {
    header = plain(text, parent, false);
  }
  header->setObjectName(id("tool", index));
  header->setProperty("expanded", open);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  QWidget* line = icon_row({icon_label(t.icon, muted, nullptr), header,
                            tool.status == core::ToolStatus::Running ? spinner(nullptr) : nullptr},
                           parent);
  if (!open) return line;
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  line->setParent(w);
  col->addWidget(line);
  std::string body;
  if (facts.code) body = std::string(output_tail(*facts.code, kOutputBoxBytes));
  if (tool.output && !base::trim_unicode_space(*tool.output).empty()) {
    if (!body.empty()) body += "\n\n";
    body += output_tail(*tool.output, kOutputBoxBytes);
  }
  if (!body.empty()) {
    auto* box = new QPlainTextEdit(w);
    box->setObjectName(id("tool-output", index));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFocusPolicy(Qt::ClickFocus);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    box->setFixedHeight(std::min(320, box->fontMetrics().lineSpacing() *
                                          static_cast<int>(std::min<int64_t>(box->blockCount(), 24)) +
                                          16));
    col->addWidget(box);
  }
  return w;
}

void ConversationView::image_ready(const std::string& key) {
  const QString wanted = QString::fromStdString(key);
  for (size_t row = 0; row < list_->row_count(); ++row) {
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

void ConversationView::request_image(const std::filesystem::path& path) {
  const std::string key = path.string();
  if (row_images_) row_images_->push_back(key);
  if (images_.known(key)) return;
  images_.mark_pending(key);
  // Read off the UI thread; the watcher is the view's child, so a result
  // that arrives after the view is gone goes nowhere.
  auto promise = std::make_shared<QPromise<ImageProbe>>();
  QFuture<ImageProbe> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, path] {
    promise->addResult(probe_image(path, kImageFit));
    promise->finish();
  });
  auto* watcher = new QFutureWatcher<ImageProbe>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
    ImageProbe probe;
    if (watcher->future().resultCount() > 0) probe = watcher->result();
    watcher->deleteLater();
    images_.store(key, std::move(probe));
    image_ready(key);
  });
  watcher->setFuture(future);
}

QWidget* ConversationView::make_images(const char* name, size_t base,
                                       const std::vector<std::filesystem::path>& paths,
                                       QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const QString device = q(machine_.value_or(""));
  // Pictures whose header claims too much show as files.
  std::vector<std::pair<size_t, const std::filesystem::path*>> shown;
  std::vector<const std::filesystem::path*> files;
  // What is drawn: the file itself, or the copy of another device's image.
  std::vector<std::filesystem::path> drawn;
  drawn.reserve(paths.size());
  for (const std::filesystem::path& p : paths) drawn.push_back(display_path(p));
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::filesystem::path& p = paths[k];
    if (!core::is_image_file(drawn[k])) {
      files.push_back(&p);
      continue;
    }
    request_image(drawn[k]);
    const ImageProbe* probe = images_.find(drawn[k].string());
    if (probe && probe->kind == ImageProbe::Kind::TooLarge) {
      files.push_back(&p);
    } else {
      shown.emplace_back(k, &p);
    }
  }
  auto picture_label = [&](size_t k, const std::filesystem::path& p, QSize box, bool crop) {
    const QString path = QString::fromStdString(p.string());
    auto* l = new ClickLabel(QString(), [this, path, device] { Q_EMIT open_image(path, device); }, w);
    l->setObjectName(id(name, base * 64 + k));
    l->setFixedSize(box);
    l->setAlignment(Qt::AlignCenter);
    const ImageProbe* probe = images_.find(drawn[k].string());
    if (probe && !probe->picture.isNull()) {
      QPixmap pm = QPixmap::fromImage(probe->picture.scaled(
          box, crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio, Qt::SmoothTransformation));
      if (crop) pm = pm.copy((pm.width() - box.width()) / 2, (pm.height() - box.height()) / 2,
                             box.width(), box.height());
      l->setPixmap(pm);
    }
    l->setToolTip(path.toHtmlEscaped());
    return l;
  };
  if (shown.size() == 1) {
    const auto [k, p] = shown.front();
    const ImageProbe* probe = images_.find(drawn[k].string());
    std::optional<QSize> dims;
    if (probe && probe->kind == ImageProbe::Kind::Image) dims = probe->size;
    col->addWidget(picture_label(k, *p, preview_box_size(dims, kImageFit), false));
  } else if (!shown.empty()) {
    const ImageGrid grid = image_grid(shown.size());
    auto* cells = new QGridLayout();
    cells->setSpacing(6);
    cells->setContentsMargins(0, 0, 0, 0);
    for (size_t n = 0; n < shown.size(); ++n) {
      const auto [k, p] = shown[n];
      cells->addWidget(picture_label(k, *p, QSize(grid.cell, grid.cell), true),
                       static_cast<int>(n) / grid.columns, static_cast<int>(n) % grid.columns);
    }
    auto* holder = new QHBoxLayout();
    holder->addLayout(cells);
    holder->addStretch();
    col->addLayout(holder);
  }
  for (const std::filesystem::path* p : files) {
    QLabel* l = plain(q(file_name_label_text(*p)), w, false);
    l->setToolTip(QString::fromStdString(p->string()).toHtmlEscaped());
    col->addWidget(l);
  }
  return w;
}

QWidget* ConversationView::make_documents(size_t anchor, const std::vector<std::filesystem::path>& documents,
                                          QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (documents.size() <= 2) {
    for (size_t k = 0; k < documents.size(); ++k) row->addWidget(make_file_card(documents[k], anchor * 64 + k, w));
    row->addStretch();
    return w;
  }
  std::optional<std::filesystem::path> home;
  if (!remote_) {
    if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  }
  const FileGroupCard group = file_group_card(documents, tool_root(), home);
  const QString folder = QString::fromStdString(group.folder.string());
  const QString device = q(machine_.value_or(""));
  const QColor text = palette().color(QPalette::Text);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card([this, folder, device] { Q_EMIT open_folder(folder, device); },
                              id("turn-file-card", anchor * 64), 360,
                              kit_icon_pixmap(renders(), "folder-open", text, 16, devicePixelRatioF()), q(group.title),
                              id("turn-file-card-title", anchor * 64), q(group.folder_text),
                              id("turn-file-card-folder", anchor * 64), w, line);
  auto* chevron = new QLabel(card);
  chevron->setPixmap(kit_icon_pixmap(renders(), "chevron-right", muted, 16, devicePixelRatioF()));
  line->addWidget(chevron);
  row->addWidget(card);
  row->addStretch();
  return w;
}

QWidget* ConversationView::make_file_card(const std::filesystem::path& path, size_t n, QWidget* parent) {
  const QString file = QString::fromStdString(path.string());
  const QString device = q(machine_.value_or(""));
  const QColor text = palette().color(QPalette::Text);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  // Only a file of this computer shows its size; a stat never blocks.
  std::optional<uint64_t> size;
  if (!remote_) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!ec) size = static_cast<uint64_t>(bytes);
  }
  const std::string name = path.filename().empty() ? path.string() : path.filename().string();
  QHBoxLayout* line = nullptr;
  ClickCard* card = file_card([this, file, device] { Q_EMIT open_file(file, device); }, id("turn-file-card", n), 320,
                              kit_icon_pixmap(renders(), file_kind_icon(file_kind_of(path)), text, 16,
                                              devicePixelRatioF()),
                              q(name), id("turn-file-card-name", n), q(file_card_subtitle(path, size, tool_root())),
                              id("turn-file-card-subtitle", n), parent, line);
  if (!remote_) {
    auto* reveal = new QToolButton(card);
    reveal->setObjectName(id("file-card-reveal", n));
    reveal->setAutoRaise(true);
    take_keys(reveal);
    reveal->setIcon(icon("folder-open", muted));
    reveal->setToolTip(q(core::i18n_translate("Reveal in File Manager")));
    connect(reveal, &QToolButton::clicked, this, [file] { reveal_file(file); });
    line->addWidget(reveal);
  }
  return card;
}

bool ConversationView::send_reply(const std::string& text) {
  // An answer is never steered into a running turn.
  if (!thread_id_ || activity_.running) return false;
  list_->set_following(true);
  Q_EMIT reply_to_thread(*thread_id_, q(text));
  return true;
}

void ConversationView::start_connect(const core::ConnectorCard& card, bool is_last) {
  const QUrl url(q(card.connect_url));
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") QDesktopServices::openUrl(url);
  const uint64_t generation = connects_.begin_wait(card.session_id);
  unsent_.erase(card.session_id);
  refresh();
  wait_connect(card.session_id, card.connector, card.title, is_last, generation, 0);
}

void ConversationView::wait_connect(std::string session, std::string connector, std::string title,
                                    bool is_last, uint64_t generation, int call) {
  const Post post = ui_post();
  base::codec::Value params = connector_wait_params(session, connector, machine_);
  desktop_service_call<base::codec::Value>(
      transport_, runner_, post, "connectors.wait", std::move(params),
      [this, session, connector, title, is_last, generation, call](base::Result<base::codec::Value> r) {
        std::optional<ConnectStatus> outcome;
        if (!r.ok()) {
          outcome = ConnectStatus(core::ConnectorAuthorizationFailed{r.error().full()});
        } else {
          outcome = connector_wait_outcome(r.value());
        }
        if (!outcome) {
          // Still pending: ask again, at most eight times in all.
          if (call + 1 < kConnectWaitCalls) {
            wait_connect(session, connector, title, is_last, generation, call + 1);
          }
          return;
        }
        std::optional<std::string> message =
            connects_.apply_outcome(session, generation, std::move(*outcome), title, is_last);
        if (message && !send_reply(*message)) unsent_.insert(session);
        refresh();
      });
}

QWidget* ConversationView::make_connector_card(const core::ConnectorCard& card, size_t anchor,
                                               size_t position, bool is_last, bool answerable,
                                               QWidget* parent) {
  const size_t n = anchor * 64 + position;
  QWidget* w = card_frame(parent);
  w->setObjectName(id("chat-connect-card", n));
  w->setMaximumWidth(460);
  w->setProperty("card", "connector");
  auto* frame = new QHBoxLayout(w);
  frame->setContentsMargins(16, 16, 16, 16);
  frame->setSpacing(14);
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  QLabel* logo = connector_logo(card.connector, card.title, 40, 22, kit_, dark, w);
  // No logo yet: the avatar is fetched, and the letter stands until it came.
  if (logo->property("logo").toString() != "icon" && !card.avatar_url.empty() && lookups_.connector_avatar) {
    lookups_.connector_avatar(card.connector, card.avatar_url);
  }
  frame->addWidget(logo, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
  frame->addLayout(col, 1);
  QLabel* title = plain(q(core::i18n_translate_fmt("Connect {name}", {{"name", card.title}})), w);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  col->addWidget(title);
  col->addWidget(plain(q(core::i18n_translate_fmt(
                           "The agent needs your {name} account to continue. Your account belongs "
                           "only to you and is only used in your conversations.",
                           {{"name", card.title}})),
                       w));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  col->addLayout(row);
  auto button = [&](const char* name, const char* label) {
    auto* b = new QPushButton(q(core::i18n_translate(label)), w);
    b->setObjectName(id(name, n));
    b->setAutoDefault(false);
    take_keys(b);
    row->addWidget(b);
    return b;
  };
  const uint64_t thread = thread_id_.value_or(0);
  auto cancel = [this, session = card.session_id, is_last, thread] {
    connects_.cancel(session);
    if (is_last && activity_.running) Q_EMIT stop_turn(thread);
    refresh();
  };
  const std::optional<ConnectStatus> status = effective_connect_status(card, connects_.find(card.session_id));
  if (!status) {
    connect(button("chat-connect-btn", "Connect"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
    connect(button("chat-connect-cancel", "Cancel"), &QPushButton::clicked, this, cancel);
  } else if (std::holds_alternative<ConnectWaiting>(*status)) {
    connect(button("chat-connect-reopen", "Connect"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
    row->addWidget(plain(q(core::i18n_translate("Waiting for browser…")), w, false));
    connect(button("chat-connect-cancel-wait", "Cancel"), &QPushButton::clicked, this, cancel);
  } else if (const auto* c = std::get_if<core::ConnectorConnected>(&*status)) {
    QLabel* done = plain(q(connected_text(card.title, *c)), w, false);
    done->setObjectName(id("chat-connect-done", n));
    row->addWidget(done);
    // Only web addresses open from a card.
    const QUrl add = c->add_url ? QUrl(q(*c->add_url)) : QUrl();
    const bool web_add = add.scheme().toLower() == "http" || add.scheme().toLower() == "https";
    if (web_add) {
      connect(button("chat-connect-access", "Grant access"), &QPushButton::clicked, this,
              [add] { QDesktopServices::openUrl(add); });
    }
    const bool unsent = unsent_.count(card.session_id) > 0;
    if (answerable && (c->add_url || unsent)) {
      const std::string message =
          c->add_url ? core::i18n_translate_fmt("I've granted access for {name}. Please continue.",
                                                {{"name", card.title}})
          : c->account && !c->account->empty()
              ? core::i18n_translate_fmt("I've connected {name} ({account}). Please continue.",
                                         {{"name", card.title}, {"account", *c->account}})
              : core::i18n_translate_fmt("I've connected {name}. Please continue.", {{"name", card.title}});
      connect(button("chat-connect-continue", "Continue"), &QPushButton::clicked, this,
              [this, message, session = card.session_id] {
                if (send_reply(message)) {
                  unsent_.erase(session);
                  refused_.erase(session);
                } else {
                  refused_.insert(session);
                }
                refresh();
              });
    }
    if (refused_.count(card.session_id) > 0) {
      row->addWidget(plain(
          q(core::i18n_translate("The agent is still working; send this again when it has finished.")), w));
    }
  } else if (std::holds_alternative<ConnectCancelled>(*status)) {
    row->addWidget(plain(q(core::i18n_translate("Cancelled")), w, false));
  } else if (std::holds_alternative<core::ConnectorExpired>(*status)) {
    row->addWidget(plain(q(core::i18n_translate("Authorization link expired.")), w, false));
  } else if (const auto* f = std::get_if<core::ConnectorAuthorizationFailed>(&*status)) {
    QLabel* error = plain(q(f->error), w);
    error->setObjectName(id("chat-connect-error", n));
    row->addWidget(error);
    connect(button("chat-connect-retry", "Retry"), &QPushButton::clicked, this,
            [this, card, is_last] { start_connect(card, is_last); });
  }
  row->addStretch();
  return w;
}

QWidget* ConversationView::make_automation_card(const core::AutomationPrompt& prompt, size_t slot,
                                                bool answerable, QWidget* parent) {
  const AutomationCardLook look = automation_card_look(prompt);
  QWidget* w = card_frame(parent);
  w->setObjectName(id("chat-auto-card", slot));
  w->setMaximumWidth(500);
  w->setProperty("card", "automation");
  auto* frame = new QHBoxLayout(w);
  frame->setContentsMargins(16, 16, 16, 16);
  frame->setSpacing(14);
  auto* icon_box = new QLabel(w);
  icon_box->setFixedSize(40, 40);
  icon_box->setAlignment(Qt::AlignCenter);
  icon_box->setPixmap(kit_icon_pixmap(renders(), look.icon, palette().color(QPalette::Text), 20,
                                      devicePixelRatioF()));
  frame->addWidget(icon_box, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
  frame->addLayout(col, 1);
  QLabel* title = plain(q(look.title), w);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  col->addWidget(title);
  col->addWidget(plain(q(look.body), w));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  col->addLayout(row);
  const std::optional<std::string> device = machine_;
  const uint64_t thread = thread_id_.value_or(0);
  const std::string key = "auto:" + std::to_string(thread) + ":" + std::to_string(slot);
  auto add = [&](const AutomationButton& b, bool main) {
    auto* button = new QPushButton(q(core::i18n_translate(b.label)), w);
    button->setObjectName(id(b.name.c_str(), slot));
    button->setAutoDefault(false);
    take_keys(button);
    button->setProperty("emphasis", main);
    switch (b.action) {
      case AutomationAction::OpenSettings:
        connect(button, &QPushButton::clicked, this,
                [this, device] { Q_EMIT open_automation_settings(q(device.value_or(""))); });
        break;
      case AutomationAction::Continue:
        connect(button, &QPushButton::clicked, this, [this, key, message = look.message] {
          if (send_reply(std::string(core::i18n_translate(message)))) {
            refused_.erase(key);
          } else {
            refused_.insert(key);
          }
          refresh();
        });
        break;
      case AutomationAction::EnableBrowser:
        // One call at a time per card.
        button->setEnabled(enabling_.count(key) == 0);
        connect(button, &QPushButton::clicked, this, [this, key, device, answerable, message = look.message] {
          enable_browser(key, device, answerable, message);
        });
        break;
    }
    row->addWidget(button);
  };
  add(look.main, true);
  if (look.second && (look.second->action != AutomationAction::Continue || answerable)) {
    add(*look.second, false);
  }
  row->addStretch();
  if (auto e = enable_errors_.find(key); e != enable_errors_.end()) {
    QLabel* error = plain(q(core::i18n_translate_fmt("Could not turn on Browser Use: {err}", {{"err", e->second}})), w);
    error->setObjectName(id("chat-auto-enable-error", slot));
    col->addWidget(error);
  }
  if (refused_.count(key) > 0) {
    col->addWidget(plain(
        q(core::i18n_translate("The agent is still working; send this again when it has finished.")), w));
  }
  return w;
}

void ConversationView::enable_browser(const std::string& key, const std::optional<std::string>& device,
                                      bool answerable, const std::string& message) {
  if (!enabling_.insert(key).second) return;
  enable_errors_.erase(key);
  refresh();
  const Post post = ui_post();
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

QWidget* ConversationView::make_error(std::string_view text, QWidget* parent) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  QWidget* w = card_frame(parent);
  w->setProperty("card", "error");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  row->addWidget(icon_label("circle-alert", QColor(0xdc, 0x26, 0x26), w), 0, Qt::AlignTop);
  QLabel* message = plain(q(turn_status_text(trimmed)), w);
  message->setObjectName("error-text");
  row->addWidget(message, 1);
  if (trimmed != "Interrupted") {
    auto* b = new QPushButton(q(core::i18n_translate("Switch agent and model")), w);
    b->setObjectName("err-switch-model");
    b->setAutoDefault(false);
    take_keys(b);
    connect(b, &QPushButton::clicked, this, [this] { Q_EMIT switch_agent_model(); });
    row->addWidget(b);
  }
  return w;
}

QWidget* ConversationView::make_user_message(size_t index, const core::UserMessage& m, QWidget* parent) {
  const BuiltTheme theme = shown_theme();
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  auto* w = new HoverGroup(parent);
  w->setObjectName(id("user-message-group", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const std::string divider = user_message_divider(m);
  if (!divider.empty()) col->addWidget(make_turn_divider(q(divider), theme, id("user-divider", index), w));
  if (m.task) col->addWidget(make_task_marker(index, *m.task, theme, w), 0, Qt::AlignRight);
  if (!m.images.empty()) {
    QWidget* images = make_images("user-image", index, m.images, w);
    images->setObjectName(id("user-images", index));
    col->addWidget(images, 0, Qt::AlignRight);
  }
  if (!m.text.empty()) {
    const QColor bubble_colour = theme_color(theme, ThemeSlot::SecondaryBackground);
    auto* bubble = new UserBubble(bubble_colour, w);
    bubble->setObjectName(id("user-bubble", index));
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(16, 12, 16, 12);
    SelectableLabel* l = plain(q(m.text), bubble);
    // Inside the bubble's 12 px corners, on its fill.
    l->set_picture_background(bubble_colour);
    l->setObjectName(id("user-message", index));
    inside->addWidget(l);
    auto* line = new BubbleRow(bubble, w);
    col->addWidget(line);
  }
  if (m.text.empty() && m.images.empty()) return w;
  auto* actions = new QWidget(w);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch();
  const QString text = q(m.text);
  if (!m.text.empty()) {
    auto* copy = new QToolButton(actions);
    copy->setObjectName(id("copy-user-message", index));
    copy->setAutoRaise(true);
    take_keys(copy);
    copy->setIcon(icon(copied_ == index ? "check" : "copy", muted));
    copy->setProperty("copied", copied_ == index);
    copy->setToolTip(q(core::i18n_translate("Copy")));
    connect(copy, &QToolButton::clicked, this, [this, index, text] {
      QGuiApplication::clipboard()->setText(text);
      copied_ = index;
      refresh();
    });
    row->addWidget(copy);
  }
  auto* again = new QToolButton(actions);
  again->setObjectName(id("resend-user-message", index));
  again->setAutoRaise(true);
  take_keys(again);
  again->setIcon(icon("rotate-ccw", muted));
  again->setToolTip(q(core::i18n_translate("Resend")));
  QStringList files;
  for (const std::filesystem::path& p : m.images) files << QString::fromStdString(p.string());
  connect(again, &QToolButton::clicked, this, [this, text, files] { Q_EMIT resend(text, files); });
  row->addWidget(again);
  col->addWidget(actions);
  w->set_actions(actions);
  return w;
}

QWidget* ConversationView::make_turn_divider(const QString& label, const BuiltTheme& theme, const QString& name,
                                             QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const QString rule_style = QStringLiteral("background: %1;").arg(css_color(theme_color(theme, ThemeSlot::Border)));
  auto rule = [&] {
    auto* r = new QFrame(w);
    r->setFixedHeight(1);
    r->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    r->setStyleSheet(rule_style);
    return r;
  };
  row->addWidget(rule(), 1);
  QLabel* text = plain(label, w, false);
  text->setObjectName("divider-label");
  QPalette look = text->palette();
  look.setColor(QPalette::WindowText, theme_color(theme, ThemeSlot::MutedText));
  text->setPalette(look);
  row->addWidget(text);
  row->addWidget(rule(), 1);
  return w;
}

QWidget* ConversationView::make_task_marker(size_t index, const std::string& task, const BuiltTheme& theme,
                                            QWidget* parent) {
  std::optional<std::string> title = lookups_.task_title ? lookups_.task_title(task) : std::nullopt;
  const std::string label = title ? core::i18n_translate_fmt("Scheduled task · {title}", {{"title", *title}})
                                  : std::string(core::i18n_translate("Scheduled task (deleted)"));
  const QString task_id = q(task);
  const QString device = q(machine_.value_or(""));
  auto* marker = new ClickFrame([this, task_id, device] { Q_EMIT open_scheduled_task(task_id, device); }, parent);
  marker->setObjectName(id("user-task", index));
  marker->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(marker);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QColor muted = theme_color(theme, ThemeSlot::MutedText);
  const int text_px = QFontInfo(font()).pixelSize();
  auto* clock = new QLabel(marker);
  clock->setPixmap(kit_icon_pixmap(renders(), "calendar-clock", muted, std::max(1, text_px * 8 / 7), devicePixelRatioF()));
  row->addWidget(clock);
  QLabel* text = plain(q(label), marker, false);
  text->setObjectName("user-task-label");
  QPalette look = text->palette();
  look.setColor(QPalette::WindowText, muted);
  text->setPalette(look);
  row->addWidget(text);
  return marker;
}

// A rule, the hand-off's kind, the agent it came from with its label
// (muted), an arrow and the agent it went to with its label (in that
// agent's brand colour), and a rule.
QWidget* ConversationView::make_handoff(size_t index, const core::HandoffItem& h, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(id("handoff", index));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(6);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  const QColor line_colour = palette().color(QPalette::Mid);
  auto rule = [&] {
    auto* r = new QFrame(w);
    r->setFixedHeight(1);
    r->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    r->setAutoFillBackground(true);
    QPalette p = r->palette();
    p.setColor(QPalette::Window, line_colour);
    r->setPalette(p);
    return r;
  };
  auto text = [&](const std::string& t, const QColor& colour, bool medium, const char* name) {
    QLabel* l = plain(q(base::visible_text(t)), w, false);
    l->setObjectName(id(name, index));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    if (medium) {
      QFont f = l->font();
      f.setWeight(QFont::Medium);
      l->setFont(f);
    }
    return l;
  };
  const int px = std::max(12, QFontInfo(font()).pixelSize() * 8 / 7);
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  if (!kit_ && !own_kit_) own_kit_ = std::make_unique<KitContext>();
  AgentIcons& agents = shared_agent_icons(kit_ ? *kit_ : *own_kit_);
  auto agent = [&](const std::string& id_text, const char* name) {
    QLabel* l = agent_icon_label(agents, id_text, px, dark, devicePixelRatioF(), muted, w);
    l->setProperty("agent", q(id_text));
    l->setObjectName(id(name, index));
    return l;
  };
  const char* kind = h.from_agent == h.to_agent ? "Model switch" : "Context handoff";
  row->addWidget(rule(), 1);
  row->addWidget(icon_label("arrow-left-right", muted, w));
  row->addWidget(text(std::string(core::i18n_translate(kind)), muted, false, "handoff-kind"));
  row->addWidget(agent(h.from_agent, "handoff-from-icon"));
  row->addWidget(text(h.from_label, muted, false, "handoff-from"));
  row->addWidget(icon_label("arrow-right", muted, w));
  row->addWidget(agent(h.to_agent, "handoff-to-icon"));
  row->addWidget(text(h.to_label, agent_brand_color(h.to_agent).value_or(muted), true, "handoff-to"));
  row->addWidget(rule(), 1);
  return w;
}

BuiltTheme ConversationView::shown_theme() const {
  // The window's theme; a view in no themed window takes the system theme
  // its palette looks like.
  if (const BuiltTheme* shown = theme_of(this)) return *shown;
  return build_theme("system", palette().color(QPalette::Window).lightness() < 128, Typography{});
}

QWidget* ConversationView::make_reply(size_t index, QWidget* parent) {
  const std::string& text = items_[index].get<core::AssistantItem>()->text;
  if (std::optional<std::string> error = core::extract_json_error_message(text)) {
    QWidget* card = make_error(*error, parent);
    card->setObjectName(id("msg", index));
    return card;
  }
  if (card_renderer_ && thread_id_ && core::reply_has_ui_cards(text)) {
    return make_card_reply(index, core::extract_fenced_blocks(text), parent);
  }
  const ShapedText shaped = reply_bubbles(text);
  if (base::trim_unicode_space(shaped.str()).empty()) return new QWidget(parent);
  const ShapedText fixed = fix_cjk_bold_labels(shaped.str());
  return make_markdown(fixed.str(), id("msg", index), reply_key_name(thread_id_, index, 0), parent);
}

QWidget* ConversationView::make_markdown(std::string_view text, const QString& element_id, std::string_view key_name,
                                         QWidget* parent) {
  const BuiltTheme theme = shown_theme();
  // Replies and the texts beside cards stand on the list's background.
  const ReplyMarkdownLook look{&renders(), &code_states_, &theme, list_->viewport()};
  return reply_markdown(text, element_id, key_name, look,
                        [this](const QString& link) { link_clicked(link); }, parent);
}

void ConversationView::set_card_renderer(CardRenderer renderer) {
  card_renderer_ = std::move(renderer);
  refresh();
}

// A reply with cards: its text pieces as Markdown, each card by the window's
// card views in its place.
QWidget* ConversationView::make_card_reply(size_t index, const std::vector<core::ReplySegment>& segments,
                                           QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(id("msg", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const ReplyCard base = reply_card_base(index);
  for (size_t k = 0; k < segments.size(); ++k) {
    if (const core::UiCard* card = segments[k].card()) {
      ReplyCard c = base;
      c.segment = k;
      c.card = card;
      if (QWidget* drawn = card_renderer_(c, w)) col->addWidget(drawn);
      continue;
    }
    const std::string* text = segments[k].text();
    if (!text) continue;
    if (QWidget* md = make_text_block(reply_bubbles(*text).str(), reply_key_name(thread_id_, index, k + 1), w))
      col->addWidget(md);
  }
  return w;
}

ReplyCard ConversationView::reply_card_base(size_t index) const {
  ReplyCard base;
  base.thread = *thread_id_;
  base.reply = index;
  const TranscriptTurn* last = turns_.empty() ? nullptr : &turns_.back();
  const auto in_last = [&](const std::vector<size_t>& items) {
    return std::find(items.begin(), items.end(), index) != items.end();
  };
  base.interactive = !activity_.running && last && (in_last(last->shown_items) || in_last(last->work_items));
  for (size_t i = index + 1; i < items_.size(); ++i) {
    if (const auto* m = items_[i].get<core::UserMessage>()) {
      base.next_user_text = m->text;
      break;
    }
  }
  return base;
}

QWidget* ConversationView::make_text_block(std::string_view text, std::string_view key_name, QWidget* parent) {
  if (base::trim_unicode_space(text).empty()) return nullptr;
  return make_markdown(fix_cjk_bold_labels(text).str(), QString(), key_name, parent);
}

std::optional<std::pair<size_t, core::NormalizedChoiceCard>> ConversationView::find_turn_choice(
    const TranscriptTurn& turn) const {
  for (auto it = turn.shown_items.rbegin(); it != turn.shown_items.rend(); ++it) {
    const auto* reply = items_[*it].get<core::AssistantItem>();
    if (!reply || core::extract_json_error_message(reply->text)) continue;
    if (core::reply_has_ui_cards(reply->text)) continue;
    if (auto card = core::detect_choice_question(reply_bubbles(reply->text).str())) return std::make_pair(*it, std::move(*card));
  }
  return std::nullopt;
}

void ConversationView::link_clicked(const QString& link) {
  const std::optional<std::filesystem::path> folder = tool_root();
  const LinkChoice c = reply_link_choice(link, folder, remote_);
  const QString device = q(machine_.value_or(""));
  switch (c.kind) {
    case LinkChoice::Kind::OpenFile: {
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
      ask.setTextFormat(Qt::PlainText);
      ask.setText(q(core::i18n_translate("Open this link with another application?")) +
                  QStringLiteral("\n\n") + c.target);
      QPushButton* open = ask.addButton(q(core::i18n_translate("Open")), QMessageBox::AcceptRole);
      QPushButton* cancel = ask.addButton(q(core::i18n_translate("Cancel")), QMessageBox::RejectRole);
      ask.setDefaultButton(cancel);
      ask.exec();
      if (ask.clickedButton() == open) QDesktopServices::openUrl(QUrl(c.target));
      return;
    }
    case LinkChoice::Kind::Refuse:
      return;
  }
}

QWidget* ConversationView::make_group(const std::vector<size_t>& group, bool running,
                                      bool last_entry, QWidget* parent) {
  const size_t first = group.front();
  auto stored = group_expanded_.find(first);
  const GroupExpansion ex = tool_group_expansion(
      items_, group, stored == group_expanded_.end() ? std::nullopt : std::optional(stored->second),
      running, last_entry);
  const ToolGroupSummary summary = tool_group_summary(items_, group);
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  QString text = q(summary.text);
  if (summary.failed > 0) {
    text += ' ' + q(core::i18n_translate_fmt("· {n} failed", {{"n", std::to_string(summary.failed)}}));
  }
  auto* header = new PicturePushButton(text, w);
  header->set_picture_ground(list_->viewport());
  header->setObjectName(id("tool-group", first));
  header->setFlat(true);
  take_keys(header);
  connect(header, &QPushButton::clicked, this, [this, first, expanded = ex.expanded] {
    group_expanded_[first] = !expanded;
    refresh();
  });
  col->addWidget(header, 0, Qt::AlignLeft);
  if (ex.expanded) {
    if (ex.hidden > 0) {
      auto* earlier = new PicturePushButton(q(earlier_steps_text(ex.hidden)), w);
      earlier->set_picture_ground(list_->viewport());
      earlier->setObjectName(id("tool-group-earlier", first));
      earlier->setFlat(true);
      take_keys(earlier);
      connect(earlier, &QPushButton::clicked, this, [this, first] {
        group_expanded_[first] = true;
        refresh();
      });
      col->addWidget(earlier, 0, Qt::AlignLeft);
    }
    for (size_t i : ex.shown) col->addWidget(make_item(i, false, w));
  }
  return w;
}

QWidget* ConversationView::make_item(size_t index, bool live, QWidget* parent) {
  const core::ChatItem& item = items_[index];
  if (const auto* m = item.get<core::UserMessage>()) return make_user_message(index, *m, parent);
  if (item.get<core::AssistantItem>()) return make_reply(index, parent);
  if (const auto* t = item.get<core::ThinkingItem>()) {
    const bool open = expanded_.count(index) > 0;
    QString head = q(core::i18n_translate("Thought"));
    if (!open) head += QStringLiteral("  ") + q(thinking_summary(t->text, live));
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    auto* header = new PicturePushButton(head, w);
    header->set_picture_ground(list_->viewport());
    header->setObjectName(id("thinking", index));
    header->setFlat(true);
    take_keys(header);
    header->setIcon(icon("brain", palette().color(QPalette::PlaceholderText)));
    connect(header, &QPushButton::clicked, this, [this, index] {
      if (!expanded_.erase(index)) expanded_.insert(index);
      refresh();
    });
    if (live) {
      col->addWidget(icon_row({header, spinner(w)}, w));
    } else {
      col->addWidget(header, 0, Qt::AlignLeft);
    }
    if (open) col->addWidget(plain(q(t->text), w));
    return w;
  }
  if (item.get<core::ToolItem>()) return make_tool(index, parent);
  if (const auto* ap = item.get<core::ApprovalItem>()) {
    if (ap->decision) {
      const bool denied = *ap->decision == "deny";
      const QColor tone = denied ? QColor(0xdc, 0x26, 0x26) : QColor(0x16, 0xa3, 0x4a);
      return icon_row({icon_label("shield-check", tone, nullptr),
                       plain(q(core::i18n_translate(denied ? "Denied" : "Allowed")) + ' ' + q(ap->title),
                             nullptr, false)},
                      parent);
    }
    std::string prompt;
    if (ap->detail &&
        base::trim_unicode_space(*ap->detail) == base::trim_unicode_space(ap->title)) {
      prompt = core::i18n_translate("Allow running this command?");
    } else if (!ap->title.empty() && ap->title.back() == '?') {
      prompt = ap->title;
    } else {
      prompt = core::i18n_translate_fmt("Allow {title}?", {{"title", ap->title}});
    }
    QWidget* w = card_frame(parent);
    w->setProperty("card", "approval");
    auto* col = new QVBoxLayout(w);
    col->addWidget(icon_row({icon_label("shield-question-mark", QColor(0xd9, 0x77, 0x06), nullptr),
                             plain(q(prompt), nullptr)},
                            w));
    if (ap->detail) col->addWidget(plain(q(*ap->detail), w));
    auto* buttons = new QHBoxLayout();
    col->addLayout(buttons);
    const uint64_t thread = thread_id_.value_or(0);
    const QString request = q(ap->request_id);
    const BuiltTheme theme = shown_theme();
    auto add = [&](const char* name, const char* label, const char* decision, bool primary = false) {
      auto* b = new QPushButton(q(core::i18n_translate(label)), w);
      b->setObjectName(id(name, index));
      b->setProperty("primary", primary);
      if (primary) {
        // Filled with the accent colour; the focus shows as a ring.
        const QString accent = css_color(theme_color(theme, ThemeSlot::Accent));
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %2;"
                                        "border-radius:6px;padding:4px 12px;}"
                                        "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}"
                                        "QPushButton:focus{border:2px solid %5;}")
                             .arg(css_color(theme_color(theme, ThemeSlot::TextOnAccent)), accent,
                                  css_color(theme_color(theme, ThemeSlot::AccentHover)),
                                  css_color(theme_color(theme, ThemeSlot::AccentPressed)),
                                  css_color(theme_color(theme, ThemeSlot::Text))));
      }
      b->setAutoDefault(false);
      b->setDefault(false);
      take_keys(b);
      connect(b, &QPushButton::clicked, this, [this, thread, request, decision] {
        Q_EMIT answer(thread, request, QString::fromLatin1(decision));
      });
      buttons->addWidget(b);
    };
    add("approve", "Allow", "allow", true);
    if (std::find(ap->options.begin(), ap->options.end(), "allow_session") != ap->options.end()) {
      add("approve-session", "Allow for session", "allow_session");
    }
    add("deny", "Deny", "deny");
    buttons->addStretch();
    return w;
  }
  if (const auto* plan = item.get<core::PlanItem>()) {
    size_t done = 0;
    for (const auto& e : plan->entries) done += e.status == "completed" ? 1 : 0;
    QWidget* w = card_frame(parent);
    w->setProperty("card", "plan");
    auto* col = new QVBoxLayout(w);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    col->addWidget(icon_row({icon_label("list-todo", muted, nullptr),
                             plain(q(core::i18n_translate_fmt(
                                       "Plan · {done}/{total}",
                                       {{"done", std::to_string(done)}, {"total", std::to_string(plan->entries.size())}})),
                                   nullptr)},
                            w));
    for (size_t k = 0; k < plan->entries.size(); ++k) {
      const auto& e = plan->entries[k];
      const bool completed = e.status == "completed";
      const char* name = completed ? "circle-check" : e.status == "in_progress" ? "circle-dot" : "circle";
      const QColor tone = completed                   ? QColor(0x16, 0xa3, 0x4a)
                          : e.status == "in_progress" ? palette().color(QPalette::Link)
                                                      : muted;
      QLabel* mark = icon_label(name, tone, nullptr);
      mark->setObjectName(id("plan-entry-icon", index * 64 + k));
      mark->setProperty("icon", name);
      QLabel* text = plain(q(e.content), nullptr);
      if (completed) {
        QFont struck = text->font();
        struck.setStrikeOut(true);
        text->setFont(struck);
      }
      col->addWidget(icon_row({mark, text}, w));
    }
    return w;
  }
  if (const auto* err = item.get<core::ErrorItem>()) return make_error(err->text, parent);
  if (const auto* h = item.get<core::HandoffItem>()) return make_handoff(index, *h, parent);
  return new QWidget(parent);  // TurnEnd: drawn by the turn's footer
}

}  // namespace mirvane::desktop
