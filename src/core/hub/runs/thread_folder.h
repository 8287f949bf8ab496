// A thread without a project on an SSH server gets a folder of its own
// there, made by the server's agent daemon (`exec`): threads/<id> under the
// remote home in the user's home folder, its path printed back.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>

namespace mirvane::core {

// The `exec` params: `sh -c <script> <thread id>`, 10 s.
base::codec::Value ssh_thread_folder_params(std::uint64_t thread);

// The folder from the reply: exit code 0 and a printed path; otherwise the
// trimmed standard error, or "cannot make the thread's folder".
base::Result<std::filesystem::path> thread_folder_from_exec(const base::codec::Value& reply);

}  // namespace mirvane::core
