// Listing one folder for the file tree, on this computer or on another
// device (through "ls -1ApL" there). Both hide ".git" and ".DS_Store" and
// sort folders first, then by the Unicode lower-cased name, stably.
//
// Both block while they read: call them off the UI thread.
#pragma once

#include "base/result.h"
#include "core/links/exec/device_exec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct FileTreeEntry {
  std::filesystem::path path;
  std::string name;
  bool is_dir = false;
  // A link whose target lies outside the tree's root folder: shown marked,
  // never opened or listed (this computer's listings only).
  bool leads_outside = false;
  bool operator==(const FileTreeEntry&) const = default;
};
using FolderListing = std::vector<FileTreeEntry>;

// The folder's entries; an unreadable folder lists as empty, unreadable
// entries are skipped, an entry whose kind cannot be read is a file.
FolderListing list_local_folder(const std::filesystem::path& folder);

// "ls -1ApL" in `folder` on `device`. The output counts when ls exited 0
// or printed something; otherwise the error is its trimmed standard error.
// A failed exec gives the exec's error.
base::Result<FolderListing> list_remote_folder(const std::string& device,
                                               const std::filesystem::path& folder);
// The listing of `folder` that an `ls -1Ap` run printed, by the same rule.
base::Result<FolderListing> listing_of_ls_run(const core::ExecOutput& run, const std::filesystem::path& folder);

// The entries of "ls -1ApL" output: one name per line (a carriage return
// before the line feed dropped), "/" marking folders. Device paths join
// with "/".
FolderListing parse_ls_listing(std::string_view out, const std::filesystem::path& folder);

// Folders first, then names by their lower-cased UTF-8 bytes; equal names
// keep their order.
void sort_listing(FolderListing& entries);

// Whether a name is never listed.
bool hidden_tree_name(std::string_view name);

}  // namespace mirvane::desktop
