#include "desktop/surfaces/views/terminal_surface.h"

#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/pty_host/pty_client.h"
#include "core/model/terminal_model/pane_node.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/surfaces/files_surface.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/terminal/pty_attach.h"
#include "desktop/terminal/terminal_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// `folder` made with its parents (errors ignored), when it exists then.
std::optional<fs::path> made_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace

std::string command_title(std::string_view command) {
  std::string_view part = command;
  const auto close = command.rfind('\'');
  if (close != std::string_view::npos && close > 0) {
    const auto open = command.rfind('\'', close - 1);
    if (open != std::string_view::npos) part = command.substr(open + 1, close - open - 1);
  }
  if (const auto slash = part.find_last_of("/\\"); slash != std::string_view::npos) part = part.substr(slash + 1);
  if (ends_with(part, ".exe") || ends_with(part, ".cmd")) part.remove_suffix(4);
  return std::string(part);
}

TerminalSurface::TerminalSurface(const BuiltTheme& theme)
    : theme_(theme), root_(std::make_unique<QWidget>()) {
  root_->setObjectName("terminal-surface");
  layout_ = new QVBoxLayout(root_.get());
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

TerminalSurface::TerminalSurface(const SurfaceContext& context, const BuiltTheme& theme)
    : TerminalSurface(theme) {
  thread_ = context.thread;
  device_ = context.device;
  folder_ = context.folder;
  bot_ = context.bot;
  start(std::nullopt);
}

std::unique_ptr<TerminalSurface> TerminalSurface::open_detached(const std::optional<std::string>& device,
                                                                const std::optional<std::string>& command,
                                                                const BuiltTheme& theme) {
  std::unique_ptr<TerminalSurface> s(new TerminalSurface(theme));
  s->detached_ = true;
  s->device_ = device;
  if (!device) s->folder_ = made_folder(core::app_home_dir() / "threads");
  s->start(command);
  return s;
}

TerminalSurface::~TerminalSurface() {
  if (session_) core::kill_pane_terminal(session_->first, session_->second);
}

void TerminalSurface::clear_content() {
  // Another device's session lives on there until it is ended.
  if (session_) core::kill_pane_terminal(session_->first, session_->second);
  session_.reset();
  if (terminal_) {
    layout_->removeWidget(terminal_);
    delete terminal_;
    terminal_ = nullptr;
  }
  if (notice_) {
    layout_->removeWidget(notice_);
    delete notice_;
    notice_ = nullptr;
  }
}

void TerminalSurface::show_message(const std::string& text) {
  notice_ = surface_notice(text, theme_, root_.get());
  layout_->addWidget(notice_, 1);
}

void TerminalSurface::start(const std::optional<std::string>& command) {
  clear_content();
  if (device_) {
    // A session of the device's terminal service, in the context's folder
    // there; the view tells when the device cannot give one.
    PtyAttachStart attach;
    attach.id = core::new_layout_id();
    attach.folder = folder_;
    attach.device = device_;
    session_.emplace(*device_, attach.id);
    terminal_ = TerminalView::attach_session(attach, std::nullopt, root_.get()).release();
    terminal_->setObjectName("terminal-surface-view");
    layout_->addWidget(terminal_, 1);
    if (command) terminal_->write_input(*command + "\r");
    return;
  }
  LocalShellStart start;
  start.folder = folder_;
  if (!start.folder && bot_) start.folder = FilesSurfaceDeps::local_bot_workspace(*bot_);
  auto view = TerminalView::start_local_shell(start, root_.get());
  if (!view.ok()) {
    show_message(core::i18n_translate_fmt("Failed to start a shell: {err}", {{"err", view.error().full()}}));
    return;
  }
  terminal_ = view.value().release();
  terminal_->setObjectName("terminal-surface-view");
  layout_->addWidget(terminal_, 1);
  if (command) terminal_->write_input(*command + "\r");
}

void TerminalSurface::set_context(const SurfaceContext& context) {
  if (detached_) return;
  if (same_path(folder_, context.folder) && same_device(device_, context.device) && bot_ == context.bot &&
      thread_ == context.thread)
    return;
  const bool had_focus = terminal_ && terminal_->hasFocus();
  thread_ = context.thread;
  device_ = context.device;
  folder_ = context.folder;
  bot_ = context.bot;
  start(std::nullopt);
  if (had_focus && terminal_) terminal_->setFocus(Qt::OtherFocusReason);
}

void TerminalSurface::set_active(bool active) {
  if (active && terminal_) terminal_->setFocus(Qt::OtherFocusReason);
}

std::string TerminalSurface::message() const { return notice_ ? notice_->text().toStdString() : std::string(); }

}  // namespace mirvane::desktop
