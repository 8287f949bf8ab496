// The file operations of this device's service: `fs.ls`, `fs.read`,
// `fs.stat`, `fs.write`, `fs.edit`, `fs.mkdir`, `fs.rm` and `fs.search`,
// with JSON params and a JSON object as result. Blocking: run them on a
// worker meant for blocking work. Stateless; any number may run at once.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace mirvane::core {

// Who asked, for the paths a caller may reach.
enum class FsCaller {
  // The user: the command line, the desktop.
  user,
  // An agent thread, or another device: kept off the files that hold this
  // machine's credentials (the hub guard's places).
  guarded,
};

// Runs one file operation. "unknown fs method `…`" for any other name.
base::Result<base::codec::Value> fs_ops_dispatch(std::string_view method,
                                                 const base::codec::Value& params,
                                                 FsCaller caller = FsCaller::user);

// The `path` rule: white space trimmed, "~" and "~/…" against the home
// folder (HOME, else USERPROFILE), anything else as it stands. A blank
// text is "path is required".
base::Result<std::filesystem::path> resolve_request_path(std::string_view text);

}  // namespace mirvane::core
