/*
 * Shows a terminal program's screen in a widget and carries keys, pastes and mouse reports back to
 * it. Output changes the shared screen on a feeder's thread, which posts a notice; the mailbox
 * queues it to the UI thread, where handle_batch drains titles, events and answers and asks for a
 * repaint. paintEvent copies what it needs under the lock and draws after releasing it. Bytes
 * leave through send_raw; typed and pasted input passes write_input first. The shared mutex is not
 * recursive, so a method releases it before calling another that locks it.
 */
#include "desktop/terminal/terminal_view.h"

#include "base/diag.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "core/model/i18n/i18n.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/service/blocking_job.h"
#include "desktop/style/window_style.h"
#include "desktop/terminal/remote_paste.h"
#include "desktop/terminal/terminal_keys.h"
#include "desktop/terminal/terminal_paste.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

// Carries the feeder's notices to the view on the UI thread; the view
// closes it when it goes, and later notices are dropped.
class NoticeMailbox {
 public:
  explicit NoticeMailbox(TerminalView* view) : view_(view) {}
  // Called on a feeder's thread. The lock is held while the call is queued, so close() in the
  // view's destructor waits for a post in progress and the view cannot vanish halfway through it.
  void post(TerminalNotice n) {
    std::lock_guard lock(mu_);
    if (!view_) return;
    QPointer<TerminalView> target(view_);
    QMetaObject::invokeMethod(
        view_, [target, n, this] { if (target) deliver(n); }, Qt::QueuedConnection);
  }
  void close() {
    std::lock_guard lock(mu_);
    view_ = nullptr;
  }
  // Set by the view's constructor before a sink is handed out, and run on the UI thread only.
  std::function<void(TerminalNotice)> deliver;

 private:
  std::mutex mu_;
  TerminalView* view_;
};

namespace {

constexpr int kPadTop = 4, kPadRight = 12, kPadBottom = 8, kPadLeft = 12;
// Least time in milliseconds between two batches caused by output; an exit or a closed session
// does not wait for it.
constexpr qint64 kFrameMs = 8;
constexpr const char* kDefaultTitle = "Terminal";

// Gives the names that terminal_key_bytes and scrollback_key_offset compare with, so the spellings
// have to match theirs. Empty means that the key has no name here.
std::string key_name(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Delete: return "delete";
    // Qt reports shift with tab as a key of its own; the shift modifier still tells the two apart
    // later.
    case Qt::Key_Tab: case Qt::Key_Backtab: return "tab";
    case Qt::Key_Return: case Qt::Key_Enter: return "enter";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Space: return "space";
    default: break;
  }
  if (e.key() >= Qt::Key_F1 && e.key() <= Qt::Key_F12) return "f" + std::to_string(e.key() - Qt::Key_F1 + 1);
  // Letters and signs by the key itself, as ctrl and alt combine with it.
  if (e.key() >= 0x20 && e.key() < 0x7f) {
    char c = static_cast<char>(e.key());
    // Qt's key codes for letters are upper case whether or not shift is held, so the case is taken
    // from the modifier: alt with X gives "x", and with shift too "X".
    if (c >= 'A' && c <= 'Z' && !(e.modifiers() & Qt::ShiftModifier)) c = static_cast<char>(c - 'A' + 'a');
    return std::string(1, c);
  }
  return {};
}

KeyMods mods_of(Qt::KeyboardModifiers m) {
  return KeyMods{(m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0, (m & Qt::AltModifier) != 0};
}

// The buttons reported to programs; others (back, forward) are not.
std::optional<int> mouse_button_code(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return std::nullopt;
  }
}

// The terminal turns the press into bytes: a key of its table, or typed
// text. The platform modifier (Super here) is never the terminal's.
bool terminal_takes(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m = e.modifiers();
  if (m & Qt::MetaModifier) return false;
  // The cursor mode changes only which bytes a key gives and not whether it gives some, so false
  // will do and the screen need not be locked.
  if (terminal_key_bytes(key_name(e), mods_of(m), false)) return true;
  return !(m & (Qt::ControlModifier | Qt::AltModifier)) && !e.text().isEmpty() && !e.text().at(0).isNull() &&
         e.text().at(0).category() != QChar::Other_Control;
}

// These are the bits of mouse reports, not the 1, 2 and 4 that key sequences use.
int mouse_modifier_bits(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? 4 : 0) + ((m & Qt::AltModifier) ? 8 : 0) + ((m & Qt::ControlModifier) ? 16 : 0);
}

// ASCII, box drawing, block elements and braille: characters painted one by one on the grid. Each
// is a single QChar, which paintEvent relies on when it takes a run's text length as its number of
// cells.
bool simple_char(char32_t c) { return c < 128 || (c >= 0x2500 && c <= 0x259F) || (c >= 0x2800 && c <= 0x28FF); }

}  // namespace

// The screen starts at 80 by 24 and keeps that size until fit_grid measures the widget.
TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent),
      shared_(std::make_shared<TerminalShared>(80, 24)),
      mailbox_(std::make_shared<NoticeMailbox>(this)),
      title_(QString::fromUtf8(kDefaultTitle)) {
  mailbox_->deliver = [this](TerminalNotice n) { on_notice(n); };
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  setCursor(Qt::IBeamCursor);
  // Moves without a pressed button are needed for programs that ask for all motion.
  setMouseTracking(true);
  flush_timer_.setSingleShot(true);
  connect(&flush_timer_, &QTimer::timeout, this, [this] { handle_batch(); });
  update_metrics();
  // The window's shortcuts apply only to keys the terminal leaves; its own
  // actions come first, and the pane keys of the terminal area it sits in
  // (splitting, closing, moving between panes) stay the terminal's too.
  set_key_context(this, "Terminal");
  set_key_claim(this, terminal_takes, {"TerminalWorkspace"});
  add_action_handler(this, "terminal::SendTab", [this] { write_input("\t"); });
  add_action_handler(this, "terminal::SendShiftTab", [this] { write_input("\x1b[Z"); });
  add_action_handler(this, "terminal::Clear", [this] { write_input("\x0c"); });
  add_action_handler(this, "terminal::Copy", [this] { copy_selection(); });
  add_action_handler(this, "terminal::Paste", [this] { paste_clipboard(); });
}

// Closing the mailbox first means that notices raised while the backend shuts down no longer reach
// a view that is half destroyed.
TerminalView::~TerminalView() {
  mailbox_->close();
  backend_.reset();  // hangs a local program up
}

NoticeSink TerminalView::notice_sink() const {
  // Held weakly, so a feeder that outlives the view does not keep the mailbox alive; its notices
  // then go nowhere.
  std::weak_ptr<NoticeMailbox> mailbox = mailbox_;
  return [mailbox](TerminalNotice n) {
    if (auto m = mailbox.lock()) m->post(std::move(n));
  };
}

base::Result<std::unique_ptr<TerminalView>> TerminalView::start_local_shell(const LocalShellStart& start,
                                                                            QWidget* parent) {
  std::unique_ptr<TerminalView> view(new TerminalView(parent));
  // The view exists before the backend because the backend needs its shared state and sink. The
  // qualified name picks the free function, not this static method.
  MIRVANE_TRY(backend, desktop::start_local_shell(start, view->shared_, view->notice_sink()));
  view->backend_ = std::move(backend);
  return view;
}

// Returns a view at once; a failure to attach comes later as a notice and leads to fall_back. The
// device is remembered because pasted files must be uploaded to it.
std::unique_ptr<TerminalView> TerminalView::attach_session(const PtyAttachStart& start,
                                                           std::optional<LocalShellStart> fallback,
                                                           QWidget* parent) {
  std::unique_ptr<TerminalView> view(new TerminalView(parent));
  view->fallback_ = std::move(fallback);
  view->device_ = start.device;
  view->one_off_ = start.one_off;
  view->backend_ = start_pty_attach(start, view->cols_, view->rows_, view->shared_, view->notice_sink());
  return view;
}

void TerminalView::fall_back(const std::string& error) {
  // Taken out of the member, so a fallback shell is tried at most once.
  auto fallback = std::exchange(fallback_, std::nullopt);
  // The failed backend goes before another one is started on the same shared screen.
  backend_.reset();
  if (fallback) {
    auto backend = desktop::start_local_shell(*fallback, shared_, notice_sink());
    if (backend.ok()) {
      backend_ = std::move(backend).value();
      // An earlier fit_grid told only the old backend, and it skips sizes that have not changed,
      // so the new shell is told here.
      if (sized_) backend_->resize(cols_, rows_);
      return;
    }
    // The message is written into the screen like program output. The sink does nothing because
    // handle_batch is called directly below.
    feed_terminal(*shared_,
                  "\r\n" + core::i18n_translate_fmt("Failed to start a shell: {err}", {{"err", backend.error().full()}}) +
                      "\r\n",
                  [](TerminalNotice) {});
  } else {
    const std::string name =
        device_ ? core::device_display_name(*device_) : core::i18n_translate_owned("This device");
    feed_terminal(*shared_, terminal_open_error_text(name, error), [](TerminalNotice) {});
  }
  handle_batch();
  mark_exited(one_off_ ? kFailed : kClosed);
}

// A record that cannot be parsed is ignored. A missing or empty title keeps the present one, and
// titleChanged goes out before metaChanged and only for a real change.
void TerminalView::on_meta(const std::string& json) {
  auto meta = base::codec::from_json<core::MuxMeta>(json);
  if (!meta.ok()) return;
  if (meta->title && !meta->title->empty()) {
    QString t = QString::fromStdString(*meta->title);
    t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (!t.isEmpty() && t != title_) {
      title_ = t;
      Q_EMIT titleChanged(title_);
    }
  }
  Q_EMIT metaChanged(*meta);
}

TerminalPalette TerminalView::current_palette() const {
  if (const BuiltTheme* theme = theme_of(this)) return terminal_palette(*theme);
  // Built on first use for a view without a theme, and never destroyed, so the order of
  // destruction at exit does not matter.
  static const auto& fallback = *new BuiltTheme(build_theme("system", true, Typography{}));
  return terminal_palette(fallback);
}

void TerminalView::update_metrics() {
  const BuiltTheme* theme = theme_of(this);
  const double theme_size = theme ? theme->font_size : 14;
  // Rounded to half a pixel and kept within 10.5 to 18. A theme size of 14 gives 12.32, then 12.5;
  // the cell height is then 16.875 rounded up to 17.
  const double f = std::clamp(std::round(theme_size * 0.88 * 2) / 2, 10.5, 18.0);
  font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font_.setStyleHint(QFont::Monospace);
  font_.setPixelSize(static_cast<int>(std::round(f)));
  font_.setKerning(false);
  cell_h_ = std::ceil(f * 1.35);
  const QFontMetricsF fm(font_);
  double w = f * 0.55;
  // The widest of some broad letters sets the cell, never less than 0.55 of the size, so that
  // glyphs do not run into each other.
  for (QChar c : {QChar('M'), QChar('W'), QChar('m'), QChar('@')}) w = std::max(w, fm.horizontalAdvance(c));
  cell_w_ = w;
}

// ---- events from the feeder ----

void TerminalView::on_notice(TerminalNotice notice) {
  // Both return before the fallback is dropped below: a failed attach still needs it, and a
  // metadata record does not prove that the session was reached.
  if (notice.kind == TerminalNotice::Kind::AttachFailed) return fall_back(notice.text);
  if (notice.kind == TerminalNotice::Kind::Meta) return on_meta(notice.text);
  // Anything from the session: it was had, no fallback any more.
  fallback_.reset();
  if (notice.kind == TerminalNotice::Kind::ChildExit) {
    // Drains the last output first, so that final text, title and answers are handled before the
    // exit is announced.
    handle_batch();
    mark_exited(notice.status == 0 ? kSucceeded : kFailed);
    return;
  }
  if (notice.kind == TerminalNotice::Kind::Closed) {
    handle_batch();
    mark_exited(kClosed);
    return;
  }
  // Output: at most one repaint per frame.
  const qint64 since = flushed_once_ ? since_flush_.elapsed() : kFrameMs;
  // Three milliseconds after a batch the timer gets the remaining five. A running timer is not
  // restarted, so steady output cannot push the repaint back again and again.
  if (since < kFrameMs) {
    if (!flush_timer_.isActive()) flush_timer_.start(static_cast<int>(kFrameMs - since));
    return;
  }
  handle_batch();
}

// Empties what the feeder has gathered in the screen and acts on it. Data is moved out under the
// lock and used after it, since signals, clipboard calls and writes should not hold up the feeder.
void TerminalView::handle_batch() {
  flush_timer_.stop();
  // Cleared before the screen is drained: output that arrives after the drain can then queue a new
  // wake-up. In the other order it could sit unseen until something else repaints.
  shared_->wakeup_pending.store(false);
  since_flush_.start();
  flushed_once_ = true;
  std::vector<core::ScreenEvent> events;
  std::string answers;
  std::optional<std::string> title;
  {
    std::lock_guard lock(shared_->mu);
    events = shared_->screen.take_events();
    answers = shared_->screen.take_answers();
    if (shared_->screen.take_title_changed()) title = shared_->screen.title();
  }
  if (title) {
    // Plain text on one line: control characters dropped.
    QString t = QString::fromUtf8(title->data(), static_cast<qsizetype>(title->size()));
    t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    // A title that is empty or only control characters brings back the default one.
    if (t.isEmpty()) t = QString::fromUtf8(kDefaultTitle);
    if (t != title_) {
      title_ = t;
      Q_EMIT titleChanged(title_);
    }
  }
  if (!answers.empty()) send_raw(std::move(answers));
  const TerminalPalette palette = current_palette();
  for (const auto& e : events) {
    switch (e.kind) {
      case core::ScreenEvent::Kind::ClipboardStore:
        if (QClipboard* cb = QGuiApplication::clipboard())
          cb->setText(QString::fromUtf8(e.text.data(), static_cast<qsizetype>(e.text.size())));
        break;
      case core::ScreenEvent::Kind::ClipboardLoad:
        // Reading the clipboard would hand it to any program in the
        // terminal: the answer is always the empty clipboard's.
        send_raw(core::clipboard_reply(e.text, "", e.terminator));
        break;
      case core::ScreenEvent::Kind::ColorQuery: {
        std::optional<Rgb> rgb;
        {
          // Locked again because the loop runs without the lock. The reply gives the program's own
          // setting if it has one, else the colour the palette would paint.
          std::lock_guard lock(shared_->mu);
          rgb = shared_->screen.color_override(e.index);
        }
        send_raw(core::color_reply(e.index, rgb.value_or(default_terminal_rgb(e.index, palette)), e.terminator));
        break;
      }
    }
  }
  update();
}

void TerminalView::mark_exited(int code) {
  // The first code wins: a Closed notice after ChildExit neither emits again nor changes the
  // result.
  if (exited_) return;
  exited_ = true;
  Q_EMIT exited(code);
  update();
}

// ---- output to the program ----

void TerminalView::write_input(std::string bytes) {
  bool moved = false;
  {
    std::lock_guard lock(shared_->mu);
    moved = shared_->screen.set_display_offset(0);
    // Asked before clear_selection, and the earlier result is kept, so either change causes a
    // repaint.
    moved = shared_->screen.has_selection() || moved;
    shared_->screen.clear_selection();
  }
  if (moved) update();
  send_raw(std::move(bytes));
}

// Without a backend, as after a failed fallback, the bytes are dropped.
void TerminalView::send_raw(std::string bytes) {
  if (backend_ && !bytes.empty()) backend_->write(std::move(bytes));
}

void TerminalView::paste_text(const QString& text) {
  if (text.isEmpty()) return;
  bool bracketed = false;
  {
    // The mode is copied in a scope of its own because write_input locks the same mutex.
    std::lock_guard lock(shared_->mu);
    bracketed = shared_->screen.modes().bracketed_paste;
  }
  write_input(paste_bytes(text.toStdString(), bracketed));
  update();
}

void TerminalView::paste_paths(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  // A local program can open the paths as they are, so they are typed at once.
  if (!device_) {
    paste_text(QString::fromStdString(path_list_text(paths)));
    return;
  }
  // Paths of this computer mean nothing on the device: the files go there
  // first, and the copies' paths are typed.
  QPointer<TerminalView> self(this);
  const Post post = [self](std::function<void()> f) {
    if (self) QMetaObject::invokeMethod(self.data(), std::move(f), Qt::QueuedConnection);
  };
  run_blocking<RemotePaste>(
      blocking_pool_runner(), post,
      [device = *device_, paths]() -> base::Result<RemotePaste> { return upload_pasted_files(device, paths); },
      [self](base::Result<RemotePaste> done) {
        // The upload runs in the background and the view may have been closed meanwhile.
        if (!self) return;
        if (!done.ok()) {
          Q_EMIT self->pasteFailed(QString::fromStdString(done.error().full()));
          return;
        }
        // One failed file does not stop the rest: each failure is reported and the copies that
        // arrived are still typed.
        for (const auto& failure : done->failures) {
          base::diag(failure);
          Q_EMIT self->pasteFailed(QString::fromStdString(failure));
        }
        std::vector<std::filesystem::path> copies(done->paths.begin(), done->paths.end());
        if (!copies.empty()) self->paste_text(QString::fromStdString(path_list_text(copies)));
      });
}

void TerminalView::copy_selection() {
  std::string text;
  {
    std::lock_guard lock(shared_->mu);
    text = shared_->screen.selection_text();
  }
  // An empty selection leaves the clipboard as it was.
  if (!text.empty())
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(QString::fromStdString(text));
}

void TerminalView::paste_clipboard() {
  const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
  if (!data) return;
  // Local files win over the text that usually comes with them; if the URLs are all remote, the
  // text is pasted.
  if (data->hasUrls()) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& u : data->urls())
      if (u.isLocalFile()) paths.emplace_back(u.toLocalFile().toStdString());
    if (!paths.empty()) {
      paste_paths(paths);
      return;
    }
  }
  paste_text(data->text());
}

// ---- size ----

void TerminalView::resizeEvent(QResizeEvent*) { fit_grid(); }

void TerminalView::fit_grid() {
  const double w = width() - kPadLeft - kPadRight, h = height() - kPadTop - kPadBottom;
  // A widget smaller than its padding, as during layout, keeps the previous grid.
  if (w <= 1.0 || h <= 1.0) return;
  // Whole cells that fit, at least `least` and at most what uint16_t holds. A length of 776 with
  // cells of 8 gives 97; a cell of zero gives infinity and so `least`.
  auto cells = [](double length, double cell, double least) {
    const double n = std::floor(length / cell);
    return static_cast<uint16_t>(std::isfinite(n) ? std::clamp(n, least, 65535.0) : least);
  };
  const uint16_t cols = cells(w, cell_w_, 2), rows = cells(h, cell_h_, 1);
  // The first measurement always goes through, even if it equals the starting size, because the
  // backend has not been told yet.
  const bool was_sized = std::exchange(sized_, true);
  if (was_sized && cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  {
    std::lock_guard lock(shared_->mu);
    // The size report in pixels counts the view's own cells.
    shared_->screen.set_cell_pixels(static_cast<int>(std::lround(cell_w_)), static_cast<int>(std::lround(cell_h_)));
    shared_->screen.resize(cols, rows);
  }
  // After the lock is released, so the backend is never called with it held.
  if (backend_) backend_->resize(cols, rows);
  update();
}

// ---- painting ----

void TerminalView::paintEvent(QPaintEvent*) {
  // First turns the cells into pieces of text and coloured rectangles under the lock, then paints
  // backgrounds, text, cursor, composed text and the exit notice in that order, each over the one
  // before.
  const TerminalPalette pal = current_palette();
  QPainter p(this);
  p.fillRect(rect(), pal.background);
  core::ScreenSnapshot snap;
  struct Piece {
    int row, col;
    QString text;
    QColor color;
    bool bold, italic, underline, strike;
    int width;  // in cells; 0: a run on the grid
  };
  struct Rect {
    int row;
    double col, width;
    QColor color;
  };
  std::vector<Piece> pieces;
  std::vector<Rect> rects;
  {
    // The lock is held only to copy the visible cells and resolve colours.
    std::lock_guard lock(shared_->mu);
    snap = shared_->screen.snapshot();
    for (int r = 0; r < snap.rows; ++r) {
      for (int c = 0; c < snap.cols; ++c) {
        const core::ScreenCell& cell = snap.at(r, c);
        // The second half of a wide character; the cell before it covers both columns.
        if (cell.width == 0) continue;
        QColor fg = convert_terminal_color(cell.look.fg, shared_->screen, true, pal);
        std::optional<QColor> bg;
        if (cell.look.bg.kind != core::CellColor::Kind::Default)
          bg = convert_terminal_color(cell.look.bg, shared_->screen, false, pal);
        // Swapped after both colours are resolved, so a cell without a background of its own gets
        // the palette's background as its text colour.
        if (cell.look.reverse) {
          const QColor old = fg;
          fg = bg.value_or(pal.background);
          bg = old;
        }
        const double cw = cell.width == 2 ? 2.0 : 1.0;
        // The selection colour replaces the cell's background; the text colour stays.
        std::optional<QColor> fill = cell.selected ? std::optional<QColor>(pal.selection) : bg;
        if (fill) {
          // Neighbours of one colour on a row grow into a single rectangle: ten cells from column
          // 3 become column 3, width 10. The tolerance is there because the columns are doubles.
          if (!rects.empty() && rects.back().row == r && rects.back().color == *fill &&
              std::abs(rects.back().col + rects.back().width - c) < 0.01)
            rects.back().width += cw;
          else
            rects.push_back(Rect{r, static_cast<double>(c), cw, *fill});
        }
        const bool deco = cell.look.underline || cell.look.strike;
        // Blank cells need no text unless a line runs under or through them.
        if (cell.text.empty() || (cell.text == U" " && !deco)) continue;
        QString text = QString::fromUcs4(cell.text.data(), static_cast<qsizetype>(cell.text.size()));
        const bool simple = cell.text.size() == 1 && cell.width == 1 && simple_char(cell.text[0]);
        if (simple && !pieces.empty()) {
          Piece& last = pieces.back();
          // A run goes on only without a gap and in the same look. In "ab cd" the run "ab" ends at
          // column 2, the blank is skipped, and "c" at 3 starts a new one.
          if (last.width == 0 && last.row == r && last.col + last.text.size() == c && last.color == fg &&
              last.bold == cell.look.bold && last.italic == cell.look.italic &&
              last.underline == cell.look.underline && last.strike == cell.look.strike) {
            last.text += text;
            continue;
          }
        }
        pieces.push_back(Piece{r, c, text, fg, cell.look.bold, cell.look.italic, cell.look.underline,
                               cell.look.strike, simple ? 0 : cell.width});
      }
    }
  }
  const QPointF origin(kPadLeft, kPadTop);
  // Glyphs wider than their cells cannot paint into the padding.
  p.setClipRect(QRectF(origin, QSizeF(snap.cols * cell_w_, snap.rows * cell_h_)));
  for (const Rect& r : rects)
    p.fillRect(QRectF(origin.x() + r.col * cell_w_, origin.y() + r.row * cell_h_, r.width * cell_w_, cell_h_),
               r.color);
  const QFontMetricsF fm(font_);
  // Centres the font's height in the cell, which is usually taller, and steps down to the
  // baseline.
  const double baseline = (cell_h_ - fm.height()) / 2 + fm.ascent();
  for (const Piece& piece : pieces) {
    QFont f = font_;
    f.setBold(piece.bold);
    f.setItalic(piece.italic);
    f.setUnderline(piece.underline);
    f.setStrikeOut(piece.strike);
    p.setFont(f);
    p.setPen(piece.color);
    const double y = origin.y() + piece.row * cell_h_;
    if (piece.width == 0) {
      // Every glyph of a run at the cell advance.
      for (qsizetype i = 0; i < piece.text.size(); ++i)
        p.drawText(QPointF(origin.x() + (piece.col + i) * cell_w_, y + baseline), QString(piece.text[i]));
    } else {
      p.drawText(QRectF(origin.x() + piece.col * cell_w_, y, piece.width * cell_w_, cell_h_), Qt::AlignCenter,
                 piece.text);
    }
  }
  // No row means that the snapshot has no cursor to show.
  if (snap.cursor_row && !exited_) {
    const QRectF cell(origin.x() + snap.cursor_col * cell_w_, origin.y() + *snap.cursor_row * cell_h_, cell_w_,
                      cell_h_);
    if (hasFocus() && snap.cursor_shape == core::CursorShape::underline) {
      p.fillRect(QRectF(cell.left(), cell.bottom() - 1.5, cell.width(), 1.5), pal.cursor);
    } else if (hasFocus() && snap.cursor_shape == core::CursorShape::beam) {
      p.fillRect(QRectF(cell.left(), cell.top(), 1.5, cell.height()), pal.cursor);
    } else if (hasFocus()) {
      // The glyph under the block stays readable.
      QColor c = pal.cursor;
      c.setAlphaF(c.alphaF() * (pal.dark ? 0.52 : 0.36));
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(cell, 1, 1);
      p.restore();
    } else {
      QColor c = pal.cursor;
      c.setAlphaF(c.alphaF() * 0.55);
      p.setPen(c);
      p.setBrush(Qt::NoBrush);
      // Moved in by half a pixel so that the outline lies inside the cell. A hollow box marks a
      // view without the focus.
      p.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Text still being composed is laid over the cells from the cursor on; it is not part of the
    // screen and has not been sent.
    if (!marked_text_.isEmpty() && hasFocus()) {
      p.setFont(font_);
      const double w = QFontMetricsF(font_).horizontalAdvance(marked_text_);
      const QRectF box(cell.topLeft(), QSizeF(w, cell_h_));
      p.fillRect(box, pal.background);
      p.setPen(pal.foreground);
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, marked_text_);
      p.fillRect(QRectF(box.left(), box.bottom() - 1, w, 1), pal.cursor);
    }
  }
  if (exited_) {
    // The notice is placed against the widget's corner, which lies outside the grid's clip.
    p.setClipping(false);
    p.setFont(font_);
    p.setPen(pal.muted);
    const QString notice = QString::fromUtf8(core::i18n_translate("[process exited]"));
    p.drawText(rect().adjusted(0, 0, -8, -2), Qt::AlignRight | Qt::AlignBottom, notice);
  }
}

// ---- keys and the input method ----

std::optional<std::string> TerminalView::key_bytes(const QKeyEvent& e, bool* scrolled) {
  *scrolled = false;
  if (e.modifiers() & Qt::MetaModifier) return std::nullopt;  // the platform modifier
  const std::string name = key_name(e);
  if (name.empty()) return std::nullopt;
  const KeyMods mods = mods_of(e.modifiers());
  core::TerminalModes modes;
  {
    std::lock_guard lock(shared_->mu);
    modes = shared_->screen.modes();
    // Programs on the alternate screen have no history to scroll, so there shift with pageup goes
    // to the program as ESC [ 5 ; 2 ~.
    if (!modes.alternate_screen) {
      auto offset = scrollback_key_offset(name, mods, shared_->screen.display_offset(),
                                          shared_->screen.history_size(), rows_);
      if (offset) {
        shared_->screen.set_display_offset(*offset);
        *scrolled = true;
        // An empty string with `scrolled` set means that the key is used up but nothing is to be
        // sent.
        return std::string();
      }
    }
  }
  return terminal_key_bytes(name, mods, modes.app_cursor);
}

bool TerminalView::event(QEvent* e) {
  // Keys the terminal turns into bytes are the terminal's, ahead of the
  // window's shortcuts.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* ke = static_cast<QKeyEvent*>(e);
    if (terminal_takes(*ke)) {
      // Accepting makes Qt deliver the key as a normal key press, so the bytes are made in
      // keyPressEvent and not here.
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void TerminalView::keyPressEvent(QKeyEvent* e) {
  // While text is being composed, keys belong to the input method and must not reach the program
  // as well.
  if (!marked_text_.isEmpty() && !(e->modifiers() & Qt::MetaModifier)) {
    QWidget::keyPressEvent(e);
    return;
  }
  bool scrolled = false;
  if (auto bytes = key_bytes(*e, &scrolled)) {
    // write_input returns to the newest output and would undo the scroll just made.
    if (!scrolled) write_input(std::move(*bytes));
    update();
    e->accept();
    return;
  }
  // Typed text (without ctrl or alt) is committed text.
  const Qt::KeyboardModifiers m = e->modifiers();
  // The same test as in terminal_takes; if the two differ, a key could be claimed from the
  // shortcuts and then produce nothing.
  if (!(m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !e->text().isEmpty() &&
      !e->text().at(0).isNull() && e->text().at(0).category() != QChar::Other_Control) {
    write_input(e->text().toStdString());
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Committed text is sent before the new composition is stored; an empty one ends the composing.
void TerminalView::inputMethodEvent(QInputMethodEvent* e) {
  if (!e->commitString().isEmpty()) write_input(e->commitString().toStdString());
  marked_text_ = e->preeditString();
  update();
  e->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle: {
      int row = 0, col = 0;
      {
        std::lock_guard lock(shared_->mu);
        const core::ScreenSnapshot snap = shared_->screen.snapshot();
        // Without a visible cursor the last row is used, so the input method's window still has a
        // place.
        row = std::clamp(snap.cursor_row.value_or(rows_ - 1), 0, rows_ - 1);
        col = std::clamp(snap.cursor_col, 0, cols_ - 1);
      }
      return QRectF(kPadLeft + col * cell_w_, kPadTop + row * cell_h_, cell_w_, cell_h_).toRect();
    }
    // The text around the cursor is only what is being composed; screen contents are not offered.
    case Qt::ImSurroundingText: return marked_text_;
    case Qt::ImCursorPosition: return static_cast<int>(marked_text_.size());
    case Qt::ImEnabled: return true;
    default: return QWidget::inputMethodQuery(query);
  }
}

// ---- mouse ----

TerminalView::Cell TerminalView::cell_at(QPointF pos) const {
  // Points in the padding or past the edge count as the nearest cell. With cells 8 wide, x = 34
  // gives (34 - 12) / 8 = 2.75: column 2, right half.
  const double x = std::max(0.0, pos.x() - kPadLeft) / std::max(cell_w_, 1.0);
  const double y = std::max(0.0, pos.y() - kPadTop) / std::max(cell_h_, 1.0);
  const int col = std::min(static_cast<int>(x), cols_ - 1);
  const int row = std::min(static_cast<int>(y), rows_ - 1);
  return Cell{col, row, x - std::floor(x) >= 0.5};
}

void TerminalView::press(QMouseEvent* e, int clicks) {
  core::TerminalModes modes;
  {
    std::lock_guard lock(shared_->mu);
    modes = shared_->screen.modes();
  }
  const std::optional<int> button = mouse_button_code(e->button());
  if (!button) return;
  setFocus(Qt::MouseFocusReason);
  const Cell cell = cell_at(e->position());
  // Shift keeps the mouse for selecting text even when the program has asked for it.
  if (modes.mouse != core::MouseMode::None && !(e->modifiers() & Qt::ShiftModifier)) {
    auto report = encode_mouse_report(modes.encoding, *button, cell.col, cell.row, true,
                                      mouse_modifier_bits(e->modifiers()));
    if (report) {
      {
        std::lock_guard lock(shared_->mu);
        shared_->screen.clear_selection();
      }
      selecting_ = false;
      // Remembered so that drags and the release are reported only for a press the program has
      // seen.
      reported_button_ = e->button();
      last_mouse_cell_ = std::pair(cell.col, cell.row);
      send_raw(std::move(*report));
      update();
    }
    // Also when the cell is beyond the encoding's range: a press meant for the program never
    // starts a selection.
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  const core::SelectionKind kind = clicks == 2   ? core::SelectionKind::Word
                                   : clicks == 3 ? core::SelectionKind::Line
                                                 : core::SelectionKind::Simple;
  {
    std::lock_guard lock(shared_->mu);
    // The half of the cell that was hit tells on which side of the character the selection begins.
    shared_->screen.start_selection(cell.row, cell.col, cell.right, kind);
  }
  selecting_ = true;
  update();
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
  // Clicks are counted here: Qt reports double clicks but not triple ones.
  const bool near = (e->position().toPoint() - last_click_pos_).manhattanLength() <= 4;
  // Quick left clicks at nearly the same spot count 1, 2, 3 and then 1 again; anything else starts
  // over.
  if (e->button() == Qt::LeftButton && last_click_.isValid() &&
      last_click_.elapsed() <= QApplication::doubleClickInterval() && near)
    click_count_ = click_count_ % 3 + 1;
  else
    click_count_ = 1;
  last_click_.start();
  last_click_pos_ = e->position().toPoint();
  press(e, click_count_);
}

// Qt sends this in place of the second press, so without it the count would miss a click.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
  const Cell cell = cell_at(e->position());
  // A selection in progress goes first, so its drag is not reported to the program.
  if (selecting_ && (e->buttons() & Qt::LeftButton)) {
    {
      std::lock_guard lock(shared_->mu);
      shared_->screen.extend_selection(cell.row, cell.col, cell.right);
    }
    update();
    return;
  }
  core::TerminalModes modes;
  {
    std::lock_guard lock(shared_->mu);
    modes = shared_->screen.modes();
  }
  if (modes.mouse != core::MouseMode::Drag && modes.mouse != core::MouseMode::Motion) return;
  int code = 0;
  if (!reported_button_) {
    if (modes.mouse != core::MouseMode::Motion || e->buttons() != Qt::NoButton ||
        (e->modifiers() & Qt::ShiftModifier) || !rect().contains(e->position().toPoint()))
      return;
    // 32 marks motion and 3 stands for no button.
    code = 35;
  } else {
    if (!(e->buttons() & *reported_button_)) return;
    // A drag adds 32 to the button: 32 for left, 34 for right.
    code = 32 + mouse_button_code(*reported_button_).value_or(0);
  }
  // One report per cell, however many pixel moves happen inside it.
  if (last_mouse_cell_ == std::pair(cell.col, cell.row)) return;
  last_mouse_cell_ = std::pair(cell.col, cell.row);
  if (auto report = encode_mouse_report(modes.encoding, code, cell.col, cell.row, true,
                                        mouse_modifier_bits(e->modifiers())))
    send_raw(std::move(*report));
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e) {
  if (selecting_ && e->button() == Qt::LeftButton) {
    selecting_ = false;
    {
      std::lock_guard lock(shared_->mu);
      // A click without a drag leaves an empty selection, which is removed.
      if (shared_->screen.selection_empty()) shared_->screen.clear_selection();
    }
    update();
    return;
  }
  if (reported_button_ && *reported_button_ == e->button()) {
    reported_button_.reset();
    last_mouse_cell_.reset();
    core::TerminalModes modes;
    {
      std::lock_guard lock(shared_->mu);
      modes = shared_->screen.modes();
    }
    // The program may have turned mouse reports off since the press.
    if (modes.mouse == core::MouseMode::None) return;
    const Cell cell = cell_at(e->position());
    if (auto report = encode_mouse_report(modes.encoding, *mouse_button_code(e->button()), cell.col, cell.row,
                                          false, mouse_modifier_bits(e->modifiers())))
      send_raw(std::move(*report));
  }
}

void TerminalView::wheelEvent(QWheelEvent* e) {
  e->accept();
  // A new gesture does not inherit a fraction from the last one.
  if (e->phase() == Qt::ScrollBegin) {
    wheel_x_.reset();
    wheel_y_.reset();
  }
  double dx, dy;
  // Pixel deltas are turned into lines by the cell size, so 34 pixels over cells 17 high are two
  // lines.
  if (!e->pixelDelta().isNull()) {
    dx = e->pixelDelta().x() / std::max(cell_w_, 1.0);
    dy = e->pixelDelta().y() / std::max(cell_h_, 1.0);
  } else {
    // One notch (120) is three lines.
    dx = e->angleDelta().x() / 40.0;
    dy = e->angleDelta().y() / 40.0;
  }
  const bool vertical = std::abs(dy) >= std::abs(dx);
  int n = 0;
  if (vertical) {
    // An event without movement counts as vertical too and must not wipe the horizontal fraction.
    if (dy != 0) wheel_x_.reset();
    n = wheel_y_.take(dy);
  } else {
    n = wheel_x_.take(dx);
    wheel_y_.reset();
  }
  // After take, so the last movement of the gesture still counts.
  if (e->phase() == Qt::ScrollEnd) {
    wheel_x_.reset();
    wheel_y_.reset();
  }
  if (n == 0) return;
  const Cell cell = cell_at(e->position());
  // Bounds the bytes that one event can send.
  const int times = std::min(std::abs(n), 100);
  std::string out;
  {
    std::lock_guard lock(shared_->mu);
    const core::TerminalModes modes = shared_->screen.modes();
    if (modes.mouse != core::MouseMode::None && !(e->modifiers() & Qt::ShiftModifier)) {
      // Up is 64, down 65, and the two sideways directions 66 and 67.
      const int code = vertical ? (n > 0 ? 64 : 65) : (n > 0 ? 66 : 67);
      if (auto r = encode_mouse_report(modes.encoding, code, cell.col, cell.row, true,
                                       mouse_modifier_bits(e->modifiers())))
        for (int i = 0; i < times; ++i) out += *r;
    } else if (!modes.alternate_screen) {
      if (vertical) {
        // Wheel up raises the offset into the history. The sum is signed so that scrolling below
        // the bottom gives 0 and does not wrap.
        const auto offset = static_cast<long long>(shared_->screen.display_offset()) + n;
        if (shared_->screen.set_display_offset(static_cast<size_t>(std::max(0LL, offset)))) update();
      }
    } else if (vertical && modes.alternate_scroll && !(e->modifiers() & Qt::ShiftModifier)) {
      // On the alternate screen the wheel acts as arrow keys in the form the cursor mode asks for:
      // three lines up send the up key three times.
      const std::string key = std::string(modes.app_cursor ? "\x1bO" : "\x1b[") + (n > 0 ? "A" : "B");
      for (int i = 0; i < times; ++i) out += key;
    }
  }
  send_raw(std::move(out));
}

void TerminalView::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() || e->mimeData()->hasText()) e->acceptProposedAction();
}

void TerminalView::dropEvent(QDropEvent* e) {
  setFocus(Qt::MouseFocusReason);
  std::vector<std::filesystem::path> paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths.emplace_back(u.toLocalFile().toStdString());
  // Dropped local files follow the same path as pasted ones, upload included; otherwise the
  // dropped text is pasted.
  if (!paths.empty()) paste_paths(paths);
  else paste_text(e->mimeData()->text());
  e->acceptProposedAction();
}

}  // namespace mirvane::desktop
