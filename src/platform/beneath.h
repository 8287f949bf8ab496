// Opening files and folders beneath a folder descriptor, so that what a
// path leads to cannot be moved elsewhere by a rename or a link put in
// place after the path was judged. Blocking; callable from any thread.
#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace mirvane::platform {

// Opens `rel` beneath the folder `dirfd` with `flags` (and `mode` when
// creating): every component must be a plain name (no "..", no root), none
// may be a symbolic link (the last one neither), and whatever is opened
// lies below `dirfd` however the folders on the way are renamed meanwhile.
// An empty `rel` opens `dirfd` itself again. The kernel's openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where it has one, else
// open_beneath_by_walk. Errors are the system's texts (a link on the way is
// "Too many levels of symbolic links").
base::Result<UniqueFd> open_beneath(int dirfd, const std::filesystem::path& rel, int flags,
                                    mode_t mode = 0);

// The same by a walk: each folder on the way opened with O_NOFOLLOW from the
// one before it, and the last component opened with O_NOFOLLOW from its
// folder. What open_beneath does where openat2 is missing.
base::Result<UniqueFd> open_beneath_by_walk(int dirfd, const std::filesystem::path& rel,
                                            int flags, mode_t mode = 0);

// Opens the folder `rel` beneath `dirfd` as open_beneath does, creating each
// missing component (0755 before the umask). `before_create`, when set, is
// asked before a component is made, with the folder it goes into and its
// name; its error stops the walk.
using CreateCheck = std::function<base::Status(int dirfd, const std::string& name)>;
base::Result<UniqueFd> open_folder_beneath(int dirfd, const std::filesystem::path& rel,
                                           const CreateCheck& before_create = {});

// Removes the entry `name` of the folder `dirfd`: a file or link by
// unlinkat; a folder by rmdir, or with `recursive` with everything below it,
// each folder opened from its parent's descriptor and no link followed.
base::Status remove_beneath(int dirfd, const std::string& name, bool recursive);

}  // namespace mirvane::platform
