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
  // Agent thread `thread` of this device by the scope the hub published for
  // it; one not published (yet) at the narrowest level.
  static FsCaller of_thread(uint64_t thread);
};
inline const FsCaller& FsCaller::user = *new FsCaller{};
inline const FsCaller& FsCaller::guarded = *new FsCaller{true, FsCaller::Writes::anywhere, {}, {}};

// Runs one file operation. "unknown fs method `…`" for any other name.
base::Result<base::codec::Value> fs_ops_dispatch(std::string_view method,
                                                 const base::codec::Value& params,
                                                 const FsCaller& caller = FsCaller::user);

// Mirvane's own places, which no caller but the user reaches: the app home
// (device key, relay credential, cli.json, the app database and its
// sealing key) and the threads' endpoints. The agent daemon's guard is
// given the same list, beside its own home and the sign-in credentials.
std::vector<std::filesystem::path> never_shared_places();

// The local side of a copy between devices (`send`, `fetch`), judged for
// `caller` as the file operations judge it, with `method` named in a
// refusal. The whole file at `p` read (for anyone but the user on the
// opened file, kept off the credential files and, below full access, off
// what its sandbox hides of the home):
base::Result<std::string> read_file_for(const FsCaller& caller, std::string_view method,
                                        const std::filesystem::path& p);
// Whether `caller` may read at `p`, as the file operations judge a read
// (for a thread below full access: never the credentials or Mirvane's own
// files, of the home only what its sandbox shows, nothing of the system's
// temporary folder); for a method that reads a folder's files itself.
base::Status may_read_path(const FsCaller& caller, std::string_view method, const std::filesystem::path& p);
// Whether `caller` may replace `p` (asked before anything is fetched), and
// the replacement itself, its folders made as needed: for anyone but the
// user beneath the folder judged for it, as `fs.write` does.
base::Status may_replace_file(const FsCaller& caller, std::string_view method,
                              const std::filesystem::path& p);
base::Status replace_file_for(const FsCaller& caller, std::string_view method,
                              const std::filesystem::path& p, std::string_view bytes);

// The `path` rule: white space trimmed, "~" and "~/…" against the home
// folder (HOME, else USERPROFILE), anything else as it stands. A blank
// text is "path is required".
base::Result<std::filesystem::path> resolve_request_path(std::string_view text);

}  // namespace mirvane::core
