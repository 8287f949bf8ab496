// The desktop's view of one terminal: paints the emulator state, fits the
// grid to its size, turns keys, mouse, wheel, paste and the input method
// into bytes for the program, and answers the program's requests.
#pragma once

#include "desktop/terminal/local_shell.h"
#include "desktop/terminal/pty_attach.h"
#include "desktop/terminal/terminal_backend.h"
#include "desktop/terminal/terminal_colors.h"
#include "desktop/terminal/terminal_mouse.h"

#include "base/result.h"
#include "core/links/pty_host/mux_meta.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
struct SshLaunch;
}  // namespace mirvane::core

namespace mirvane::desktop {

class NoticeMailbox;

class TerminalView : public QWidget {
  Q_OBJECT

 public:
  // Exit bytes of `exited`.
  static constexpr int kFailed = 0, kSucceeded = 1, kClosed = 2;

  // A program of this computer in a view of its own.
  static base::Result<std::unique_ptr<TerminalView>> start_local_shell(const LocalShellStart& start,
                                                                       QWidget* parent = nullptr);
  // A terminal of the PTY service: a persistent session attached (and
  // replayed) by its id, attached again whenever its connection drops, or
  // a one-off shell (`start.one_off`). When the first attach fails,
  // `fallback` (if any) runs in this process instead; without one, or when
  // it cannot start either, the view says so ("Could not open a terminal
  // on {device}: {err}", "Failed to start a shell: {err}") and ends.
  static std::unique_ptr<TerminalView> attach_session(const PtyAttachStart& start,
                                                      std::optional<LocalShellStart> fallback,
                                                      QWidget* parent = nullptr);
  // A shell on `device` in `folder`, a bot's workspace or a thread's
  // folder (the first given): on a configured SSH server through the `ssh`
  // client of this computer, else (or when `ssh` cannot start) a one-off
  // shell of the device's terminal service, which has no thread folders.
  static std::unique_ptr<TerminalView> open_device_folder(const std::string& device,
                                                          const std::optional<std::filesystem::path>& folder,
                                                          const std::optional<std::string>& bot,
                                                          std::optional<uint64_t> thread, QWidget* parent = nullptr);
  // `command` on `device` followed by its login shell (none: the shell
  // alone), by the same routes.
  static std::unique_ptr<TerminalView> open_device_command(const std::string& device,
                                                           const std::optional<std::string>& command,
                                                           QWidget* parent = nullptr);
  // `command` alone, the terminal ending with it: by `sh -c` here; on an
  // SSH server by `ssh`, whose start error is returned; else a one-off
  // shell of the device's terminal service.
  static base::Result<std::unique_ptr<TerminalView>> run_command(const std::optional<std::string>& device,
                                                                 const std::string& command,
                                                                 QWidget* parent = nullptr);
  ~TerminalView() override;

  const QString& title() const { return title_; }
  bool has_exited() const { return exited_; }
  uint16_t cols() const { return cols_; }
  uint16_t rows() const { return rows_; }
  TerminalShared& shared() { return *shared_; }

  // The common write path: back to the bottom, selection removed, then sent.
  void write_input(std::string bytes);
  // Sent as is (mouse reports, replies to the program).
  void send_raw(std::string bytes);
  void paste_text(const QString& text);
  void paste_paths(const std::vector<std::filesystem::path>& paths);
  void copy_selection();
  void paste_clipboard();
  void mark_exited(int code);

 Q_SIGNALS:
  void titleChanged(const QString& title);
  void exited(int code);
  // A record of the attached session arrived.
  void metaChanged(const core::MuxMeta& meta);
  // A pasted file could not be copied to the session's device.
  void pasteFailed(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Tab and Shift+Tab are the program's, never a move of the focus.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  explicit TerminalView(QWidget* parent);
  // `ssh` of this computer as `launch` says, the view's device `device`.
  static base::Result<std::unique_ptr<TerminalView>> start_ssh(const core::SshLaunch& launch,
                                                               const std::string& device, QWidget* parent);
  void on_notice(TerminalNotice notice);
  void on_meta(const std::string& json);
  void fall_back(const std::string& error);
  NoticeSink notice_sink() const;
  void handle_batch();
  void fit_grid();
  void update_metrics();
  TerminalPalette current_palette() const;
  // The bytes of a key, or none when it is not the terminal's.
  std::optional<std::string> key_bytes(const QKeyEvent& event, bool* scrolled);
  struct Cell {
    int col, row;
    bool right;
  };
  Cell cell_at(QPointF pos) const;
  void press(QMouseEvent* event, int clicks);

  std::shared_ptr<TerminalShared> shared_;
  std::unique_ptr<TerminalBackend> backend_;
  std::shared_ptr<NoticeMailbox> mailbox_;
  QString title_;
  bool exited_ = false;
  bool sized_ = false;
  uint16_t cols_ = 80, rows_ = 24;
  double cell_w_ = 7.5, cell_h_ = 16;
  QFont font_;
  QString marked_text_;
  bool selecting_ = false;
  std::optional<Qt::MouseButton> reported_button_;
  std::optional<std::pair<int, int>> last_mouse_cell_;
  WheelRemainder wheel_x_, wheel_y_;
  QTimer flush_timer_;
  QElapsedTimer since_flush_;
  bool flushed_once_ = false;
  // The in-process shell of a session whose first attach fails.
  std::optional<LocalShellStart> fallback_;
  // The device the attached session runs on; none: this computer.
  std::optional<std::string> device_;
  // A one-off shell: failing to open it ends it as failed.
  bool one_off_ = false;
  // Clicks counted for triple clicks.
  int click_count_ = 0;
  QElapsedTimer last_click_;
  QPoint last_click_pos_;
};

}  // namespace mirvane::desktop
