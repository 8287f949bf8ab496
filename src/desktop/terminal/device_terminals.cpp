// The routes to a device's shell: the `ssh` client of this computer for a
// configured SSH server, the device's terminal service otherwise.
#include "desktop/terminal/terminal_view.h"

#include "core/links/ssh/ssh_command.h"

namespace mirvane::desktop {

namespace {

// Joins program and arguments into one argv with the program first, the form LocalShellStart
// expects.
LocalShellStart ssh_start(const core::SshLaunch& launch) {
  LocalShellStart start;
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  start.program = std::move(argv);
  start.extra_env = launch.env;
  return start;
}

// The common part of the service route; callers add a folder and bot, or a command.
PtyAttachStart one_off(const std::string& device) {
  PtyAttachStart start;
  start.device = device;
  start.one_off = true;
  return start;
}

}  // namespace

// A failed start returns its error before `device_` is touched, so the device is set just on a
// view that runs.
base::Result<std::unique_ptr<TerminalView>> TerminalView::start_ssh(const core::SshLaunch& launch,
                                                                    const std::string& device, QWidget* parent) {
  MIRVANE_TRY(view, start_local_shell(ssh_start(launch), parent));
  // Files pasted into it are copied to that server.
  view->device_ = device;
  return view;
}

std::unique_ptr<TerminalView> TerminalView::open_device_folder(const std::string& device,
                                                               const std::optional<std::filesystem::path>& folder,
                                                               const std::optional<std::string>& bot,
                                                               std::optional<uint64_t> thread, QWidget* parent) {
  // Two cases lead to the service below: no ssh command for this device, or an ssh client that
  // could not be started. In the second case the start error is dropped.
  if (auto launch = core::ssh_folder_shell_command(device, folder, bot, thread))
    if (auto view = start_ssh(*launch, device, parent); view.ok()) return std::move(view).value();
  PtyAttachStart start = one_off(device);
  start.folder = folder;
  start.bot = bot;
  return attach_session(start, std::nullopt, parent);
}

std::unique_ptr<TerminalView> TerminalView::open_device_command(const std::string& device,
                                                                const std::optional<std::string>& command,
                                                                QWidget* parent) {
  // Without a command this is a plain shell, so the folder route is used with no folder, bot or
  // thread.
  if (!command) return open_device_folder(device, std::nullopt, std::nullopt, std::nullopt, parent);
  if (auto launch = core::ssh_terminal_command(device, *command, /*keep_shell=*/true))
    if (auto view = start_ssh(*launch, device, parent); view.ok()) return std::move(view).value();
  PtyAttachStart start = one_off(device);
  start.command = *command;
  // The shell stays open after the command, matching the keep_shell passed to ssh above.
  start.keep_shell = true;
  return attach_session(start, std::nullopt, parent);
}

base::Result<std::unique_ptr<TerminalView>> TerminalView::run_command(const std::optional<std::string>& device,
                                                                      const std::string& command, QWidget* parent) {
  // No device means this computer: `sh -c` runs the command and the program ends with it, leaving
  // no shell behind.
  if (!device) {
    LocalShellStart start;
    start.program = std::vector<std::string>{"/bin/sh", "-c", command};
    return start_local_shell(start, parent);
  }
  // Unlike the two open functions, a failed ssh start is returned to the caller here and the
  // service is not tried.
  if (auto launch = core::ssh_terminal_command(*device, command, /*keep_shell=*/false))
    return start_ssh(*launch, *device, parent);
  PtyAttachStart start = one_off(*device);
  start.command = command;
  return attach_session(start, std::nullopt, parent);
}

}  // namespace mirvane::desktop
