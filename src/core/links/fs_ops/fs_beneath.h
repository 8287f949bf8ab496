// Where a change for a caller other than the user lands: the folder that
// holds the entry, opened beneath one of the places the caller may change
// (no link followed on the way), judged on its descriptor, and the entry's
// name in it. The change is then made relative to that descriptor, so a
// rename or a link put in place after the path was judged cannot lead it
// elsewhere.
#pragma once

#include "core/links/fs_ops/fs_common.h"
#include "platform/unique_fd.h"

namespace mirvane::core::fs_detail {

// Whether `caller`'s changes go beneath a descriptor: everyone but the user.
bool changes_beneath(const FsCaller& caller);

struct OpenedEntry {
  platform::UniqueFd dir;
  // One plain component.
  fs::path name;
};

// The folder of `p` opened for `caller`. With `follow_last` a final link is
// followed first (a write lands where it points); else the entry is the
// link itself (a removal takes it). With `create_folders` missing folders on
// the way are made, each judged before it is. Errors name `what`
// ("write {path}").
base::Result<OpenedEntry> open_entry_for(const FsCaller& caller, std::string_view method,
                                         const fs::path& p, const std::string& what,
                                         bool follow_last, bool create_folders);

// Judges the entry `name` of the open folder `dirfd` for `caller`: the
// folder the kernel names must lie within its places, and the entry must be
// neither a credential place nor outside what its sandbox shows of the home.
base::Status judge_entry(const FsCaller& caller, std::string_view method, int dirfd,
                         const fs::path& name);

// Replaces the entry (a regular file, or nothing yet) with `content`
// atomically, its temporary file beside it in the opened folder; `p` names
// it in errors ("write {path}").
base::Status replace_entry(const OpenedEntry& entry, const fs::path& p, std::string_view content);

}  // namespace mirvane::core::fs_detail
