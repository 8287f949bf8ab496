// Listing one folder for the file tree, on this computer or on another
// device (through the `fs.ls` method of that device's service). Both hide
// ".git" and ".DS_Store", follow links (a link to a folder is a folder) and
// sort folders first, then by the Unicode lower-cased name, stably.
//
// Both block while they read: call them off the UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <functional>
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

// One blocking call of a method of a device's service: its JSON result, or
// the failure with its causes.
using DeviceMethodCall = std::function<base::Result<base::codec::Value>(
    const std::string& device, std::string method, base::codec::Value params)>;

// `core::device_rpc_call` to the device's service, as the user.
DeviceMethodCall device_method_call_default();

// `fs.ls` of `folder` (hidden names too) on `device` through `call`; each
// entry that is a link is asked about with `fs.stat`, and is a folder when
// it leads to one. A failed call gives its error.
base::Result<FolderListing> list_device_folder_entries(const DeviceMethodCall& call, const std::string& device,
                                                       const std::filesystem::path& folder);
// The same through device_method_call_default.
base::Result<FolderListing> list_remote_folder(const std::string& device, const std::filesystem::path& folder);

// The entries of an `fs.ls` reply for `folder`: each entry's name as it
// came (any byte of it, a line break too, stays in the one name), a folder
// when its kind is "dir", or a link for which `link_is_folder` (given the
// entry's path) says so. Device paths join with "/". An answer without an
// entry list is an error.
base::Result<FolderListing> listing_of_fs_ls(
    const base::codec::Value& reply, const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& link_is_folder);

// Folders first, then names by their lower-cased UTF-8 bytes; equal names
// keep their order.
void sort_listing(FolderListing& entries);

// Whether a name is never listed.
bool hidden_tree_name(std::string_view name);

}  // namespace mirvane::desktop
