// The client side of this machine's persistent terminals, as the device
// methods and a closing pane use them: each call is one request of the PTY
// protocol on a fresh loopback connection to the service that hosts them.
// Blocking: call them off the runtime's workers.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/pty_host/mux_meta.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// The address of the service that hosts this machine's terminals, or none
// when it cannot be had. Never fails.
std::optional<std::string> pty_daemon_url();

// One request and its reply (within 5 s); a reply whose `error` is a string
// fails with that text.
base::Result<base::codec::Value> pty_daemon_request(const std::string& url, const base::codec::Value& request);

// Never fail: every problem gives an empty list, or false.
std::vector<MuxMeta> pty_daemon_list_sessions();
bool pty_kill_session(const std::string& id);

base::Status pty_send_text(const std::string& id, const std::string& text, bool enter);
base::Result<std::pair<std::string, MuxMeta>> pty_read_output(const std::string& id, uint64_t lines, bool raw);
// `params` goes out as the request's value unchanged.
base::Result<MuxMeta> pty_set_status(const base::codec::Value& params);

// Ends the persistent terminal behind a closed pane, on the pane's device
// (none: this machine). Starts a detached task and returns at once; its
// outcome is dropped and it writes no log line.
void kill_pane_terminal(const std::optional<std::string>& device, const std::string& pane_id);

}  // namespace mirvane::core
