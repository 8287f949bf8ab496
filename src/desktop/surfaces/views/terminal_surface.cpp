/*
 * Keeps one terminal, or a notice in its place, inside the surface's root widget. Every opening
 * goes through start(), which empties the layout and then picks a way from the fields: a command
 * on a device, a local shell, a shell in a device's folder, or a persistent session found by a
 * hashed key. The fields must therefore be set before start() runs. A later context replaces the
 * terminal only when the place differs, and a detached surface ignores it.
 */
#include "desktop/surfaces/views/terminal_surface.h"

#include "base/siphash.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/surfaces/files_surface.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/terminal/pty_attach.h"
#include "desktop/terminal/terminal_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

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

// The last two quotes mark the part: "bash -lc 'npm run dev'" gives "npm run dev". A lone quote,
// as in "echo 'half", has no partner, so the whole command is used.
std::string command_title(std::string_view command) {
  std::string_view part = command;
  const auto close = command.rfind('\'');
  // For a quote at index 0, close - 1 would wrap to the largest value and the search would find
  // the same quote again.
  if (close != std::string_view::npos && close > 0) {
    const auto open = command.rfind('\'', close - 1);
    if (open != std::string_view::npos) part = command.substr(open + 1, close - open - 1);
  }
  if (const auto slash = part.find_last_of("/\\"); slash != std::string_view::npos) part = part.substr(slash + 1);
  if (ends_with(part, ".exe") || ends_with(part, ".cmd")) part.remove_suffix(4);
  return std::string(part);
}

std::string terminal_surface_id(const std::optional<std::string>& device,
                                const std::optional<fs::path>& folder, const std::optional<std::string>& text) {
  // Each part: a presence byte, then its bytes and 0xFF when present.
  std::string key;
  // Framing keeps neighbouring parts apart: without it, "bo" with "x/srv/a" and "box" with
  // "/srv/a" would give the same bytes. The presence byte tells an absent value from an empty one.
  auto part = [&key](const std::optional<std::string>& value) {
    key.push_back(value ? '\x01' : '\x00');
    if (!value) return;
    key += *value;
    key.push_back('\xff');
  };
  part(device);
  part(folder ? std::optional<std::string>(folder->string()) : std::nullopt);
  part(text);
  // Surfaces find their running sessions by this id, so changing the framing or the hash arguments
  // would lose track of them. Zero padding keeps the length at 24.
  return fmt::format("surface-{:016x}", base::siphash(1, 3, 0, 0, key));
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
  // Set before start(), which chooses its branch by this flag.
  s->detached_ = true;
  s->device_ = device;
  // Only a local shell gets this folder. If it cannot be made, folder_ stays empty and the shell
  // starts without one.
  if (!device) s->folder_ = made_folder(core::app_home_dir() / "threads");
  s->start(command);
  return s;
}

TerminalSurface::~TerminalSurface() = default;

void TerminalSurface::clear_content() {
  // A persistent terminal lives on in its service, to be reached again by
  // its key; a program of this view ends with it.
  if (terminal_) {
    layout_->removeWidget(terminal_);
    // Deleted at once, and the pointer cleared, because terminal() and the focus code test it for
    // null.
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
  std::unique_ptr<TerminalView> view;
  if (detached_ && device_) {
    view = TerminalView::open_device_command(*device_, command, root_.get());
  } else if (detached_) {
    LocalShellStart start;
    start.folder = folder_;
    auto made = TerminalView::start_local_shell(start, root_.get());
    if (!made.ok()) {
      show_message(core::i18n_translate_fmt("Failed to start a shell: {err}", {{"err", made.error().full()}}));
      return;
    }
    view = std::move(made).value();
    // The carriage return acts as Enter. The command is typed into the shell, not run in its
    // place, so the shell remains when it ends.
    if (command) view->write_input(*command + "\r");
  } else if (device_ && (bot_ || thread_)) {
    view = TerminalView::open_device_folder(*device_, folder_, bot_, thread_, root_.get());
  } else {
    // The persistent terminal of the key: the same device and folder (and
    // here, bot) always reach the same session.
    PtyAttachStart attach;
    attach.device = device_;
    attach.folder = folder_;
    // The bot's workspace is settled before the id is made, so the id covers the folder actually
    // used.
    if (!device_ && !attach.folder && bot_) attach.folder = FilesSurfaceDeps::local_bot_workspace(*bot_);
    attach.id = terminal_surface_id(device_, attach.folder, device_ ? std::nullopt : bot_);
    // This computer's shell runs here when its service cannot be had.
    std::optional<LocalShellStart> fallback;
    // A device gets no fallback, since a local shell would be on the wrong computer.
    if (!device_) {
      fallback.emplace();
      fallback->folder = attach.folder;
    }
    view = TerminalView::attach_session(attach, std::move(fallback), root_.get());
  }
  // The root widget is the Qt parent and owns the view from here on; terminal_ only points to it.
  terminal_ = view.release();
  terminal_->setObjectName("terminal-surface-view");
  layout_->addWidget(terminal_, 1);
}

void TerminalSurface::set_context(const SurfaceContext& context) {
  if (detached_) return;
  if (same_path(folder_, context.folder) && same_device(device_, context.device) && bot_ == context.bot &&
      thread_ == context.thread)
    return;
  // Read before start() deletes the old terminal, so that a user typing in it keeps the focus in
  // the new one.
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
