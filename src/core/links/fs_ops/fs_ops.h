// The file operations of this device's service: `fs.ls`, `fs.read`,
// `fs.stat`, `fs.write`, `fs.edit`, `fs.mkdir`, `fs.rm` and `fs.search`,
// with JSON params and a JSON object as result. Blocking: run them on a
// worker meant for blocking work. Stateless; any number may run at once.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/access_level.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// Who asked, for the paths a caller may reach. The user (the command line,
// the desktop) reaches everything; another device and an agent thread are
// kept off the files that hold this machine's credentials (the hub guard's
// places), judged by the path and again by the file actually opened (so a
// hard link or a rename elsewhere does not lead past it). An agent thread's
// writes also keep to its access level.
struct FsCaller {
  // What `fs.write`, `fs.edit`, `fs.mkdir` and `fs.rm` may change.
  enum class Writes {
    anywhere,
    // Nothing: a thread at read_only or ask, or one whose level is unknown.
    nowhere,
    // Only below one of `write_roots` or the system temporary folder.
    within_roots,
  };

  bool keep_off_credentials = false;
  Writes writes = Writes::anywhere;
  std::vector<std::filesystem::path> write_roots;
  // Below full access: of the home folder only `home_roots` (the thread's
  // workspace folders) and the files every sandboxed thread sees
  // (zorbel/agents/home_view.h) are reached, as in its sandbox.
  bool home_by_list = false;
  std::vector<std::filesystem::path> home_roots;
  // The level the refusals name.
  AccessLevel access = AccessLevel::read_only;
  // An agent thread of this machine: refusals speak to it as one.
  bool agent = false;

  static const FsCaller& user;
  // Kept off the credential files, writes unbounded: a paired device.
  static const FsCaller& guarded;
  // An agent thread at `access` whose workspace folders are `folders`;
  // below full it reaches of the home only what its sandbox shows.
  static FsCaller agent_thread(AccessLevel access,
                               std::vector<std::filesystem::path> folders);
};
inline const FsCaller& FsCaller::user = *new FsCaller{};
inline const FsCaller& FsCaller::guarded = *new FsCaller{true, FsCaller::Writes::anywhere, {}, {}};

// Runs one file operation. "unknown fs method `…`" for any other name.
base::Result<base::codec::Value> fs_ops_dispatch(std::string_view method,
                                                 const base::codec::Value& params,
                                                 const FsCaller& caller = FsCaller::user);

// The `path` rule: white space trimmed, "~" and "~/…" against the home
// folder (HOME, else USERPROFILE), anything else as it stands. A blank
// text is "path is required".
base::Result<std::filesystem::path> resolve_request_path(std::string_view text);

}  // namespace mirvane::core
