// The endpoints of single agent threads: for each thread whose agent (or
// terminal) this service starts, a unix socket of its own in a folder of its
// own (0700, with a random name, outside the app home:
// `<thread_endpoints_root()>/t<random>/control.sock`), handed to what runs
// for the thread as MIRVANE_ENDPOINT. Whatever arrives there is that thread,
// whatever process sends it and whatever its request claims; nothing else is
// told the path. Every sandbox hides the root (it is one of the places hub
// links and agents are kept from) and shows a thread only its own folder.
// Thread-safe.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>

namespace mirvane::core {

// The variable that names a thread's endpoint in its processes.
inline constexpr char kThreadEndpointVar[] = "MIRVANE_ENDPOINT";

// The folder of this app home's thread endpoints, 0700:
// `<runtime folder>/mirvane-<hash of the app home>`, named before it is
// made so that every sandbox can be told to hide it.
std::filesystem::path thread_endpoints_root();

// The socket of `thread`'s endpoint: opened on its first call, the same
// path while it stays open. Fails while this process has no control
// listener (a process that is not the service serves no thread).
base::Result<std::filesystem::path> thread_endpoint_open(uint64_t thread);

// Closes every thread endpoint and removes their folders (and the root once
// it is empty); a later
// thread_endpoint_open opens afresh.
void thread_endpoints_close();

}  // namespace mirvane::core
