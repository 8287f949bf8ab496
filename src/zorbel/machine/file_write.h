// `fs.write` and `fs.edit`: changing one file of this machine. Both hand the
// new contents to replace_file_contents, which writes a temporary file in
// the target's folder and renames it over the target, so a reader sees the
// old file or the new one and never a mix.
//
// Callers run them one at a time under the machine's file write lock; they
// take no lock themselves.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/agents/tool_path.h"

#include <boost/asio/awaitable.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorbel {

// What an edit saw of the file it read; the replacement is refused when the
// file no longer matches it (another program changed or replaced it).
struct FileSnapshot {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
};
FileSnapshot file_snapshot_of(const struct stat& st);

// Replaces or creates `path` with `bytes`: at most 100 MB; missing folders
// are created; the temporary file ".{name}.zorbel-{uuid}" is created new in
// the same folder; an existing target keeps its permission bits and its
// owner; the rename replaces the target (a link at `path` is replaced, not
// followed). Errors: "file is larger than 100 MB", "path has no parent
// directory", "create {folder}" over the cause, "write {path}" over the
// cause; the temporary file never stays behind after a failure.
// With `expected`, the target must still match it just before the rename.
mirvane::base::Status replace_file_contents(const std::filesystem::path& path,
                                            std::string_view bytes,
                                            const HubFileGuard* guard = nullptr,
                                            const FileSnapshot* expected = nullptr);
inline mirvane::base::Status tool_write_file_atomic(const std::filesystem::path& path,
                                                    std::string_view bytes) {
  return replace_file_contents(path, bytes);
}

// The handlers; `params` is the request's raw params value. Replies:
// {size} for fs.write, {size, replacements: 1} for fs.edit. Run on the pool
// for blocking work.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> fs_write(
    mirvane::base::codec::Value params, std::optional<HubFileGuard> guard = std::nullopt);
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> fs_edit(
    mirvane::base::codec::Value params, std::optional<HubFileGuard> guard = std::nullopt);

// The same, on the calling thread.
mirvane::base::Result<mirvane::base::codec::Value> fs_write_blocking(
    const mirvane::base::codec::Value& params, const HubFileGuard* guard = nullptr);
mirvane::base::Result<mirvane::base::codec::Value> fs_edit_blocking(
    const mirvane::base::codec::Value& params, const HubFileGuard* guard = nullptr);

}  // namespace zorbel
