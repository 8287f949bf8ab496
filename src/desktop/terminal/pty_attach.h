// A terminal in the PTY service (`mirvane.pty`) of this computer or of a
// device. A persistent one (a pane's) attaches to the session named by its
// id (made when missing, replayed when it runs) and attaches again, with a
// growing wait, whenever its connection drops, until the view goes; a
// one-off one asks the service for a new shell ("open") that ends with its
// connection. Output goes into the view's state; keys and sizes go to the
// service. The connection runs on the core runtime; the UI never waits.
#pragma once

#include "core/links/pty_host/mux_meta.h"
#include "desktop/terminal/terminal_backend.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct PtyAttachStart {
  std::string id;  // a persistent session's id; unused by a one-off shell
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> device;  // none: this computer
  // Starts the shell of an ended session again (the first attach only).
  bool restart = false;
  // A one-off shell in `folder`, or in the workspace of `bot`, that ends
  // with its connection. With `command`: run there, typed into a shell
  // that stays open when `keep_shell`, else the shell ends with it.
  bool one_off = false;
  std::optional<std::string> bot;
  std::optional<std::string> command;
  bool keep_shell = false;
};

// Notices: AttachFailed (with the error text) when the first connection
// gets no terminal ("that device did not answer" after 20 s, "the
// connection closed", the service's refusal or the connection's error);
// Meta (the session's record as JSON) for each record the service sends;
// ChildExit when the shell ends (status 0: success); Closed when a one-off
// shell's connection, or the connection of a session that cannot be
// attached again, ends without a report. A persistent session's lost
// connection is attached again, after 400 ms doubling up to 5 s, the screen
// reset before the new output; keys typed meanwhile are dropped. The first
// request waits up to 150 ms (one-off: 120 ms) for the view's first size.
// Dropping the backend leaves a persistent session running.
std::unique_ptr<TerminalBackend> start_pty_attach(const PtyAttachStart& start, uint16_t cols, uint16_t rows,
                                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify);

// The text a view shows when its terminal on `device_name` cannot be
// opened: "Could not open a terminal on {device}: {err}", with a line
// asking to update Mirvane there when the device does not know the
// service; every line break CR LF.
std::string terminal_open_error_text(const std::string& device_name, const std::string& error);

// The sessions of the PTY service of `device` (none: this computer), asked
// through the background service. Blocking (at most 5 s): call it off the
// UI thread. Every problem gives the empty list.
std::vector<core::MuxMeta> list_pty_sessions(const std::optional<std::string>& device);

}  // namespace mirvane::desktop
