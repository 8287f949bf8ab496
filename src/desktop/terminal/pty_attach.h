// A pane's persistent terminal in the PTY service (`mirvane.pty`) of this
// computer or of a device: attaches to the session named by the pane's id
// (made when missing, replayed when it runs), feeds its output into the
// view's state, and takes keys and sizes to it. The connection runs on the
// core runtime; the UI never waits for it.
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
  std::string id;
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> device;  // none: this computer
  // Starts the shell of an ended session again.
  bool restart = false;
};

// Notices: AttachFailed (with the error) when no session could be had,
// Meta (the session's record as JSON) for each record the service sends,
// ChildExit when its shell ends, Closed when the connection ends otherwise.
// Dropping the backend leaves the session running.
std::unique_ptr<TerminalBackend> start_pty_attach(const PtyAttachStart& start, uint16_t cols, uint16_t rows,
                                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify);

// The sessions of the PTY service of `device` (none: this computer), asked
// through the background service. Blocking (at most 5 s): call it off the
// UI thread. Every problem gives the empty list.
std::vector<core::MuxMeta> list_pty_sessions(const std::optional<std::string>& device);

}  // namespace mirvane::desktop
