// Where a path of the project really leads, on this computer's filesystem:
// every link followed and every ".." resolved, as opening the path would.
// The file tree marks the entries that lead out of its folder, and the
// file preview opens no such path.
//
// Both read the filesystem (they block): call them off the UI thread.
#pragma once

#include "desktop/surfaces/file_listing.h"

#include <filesystem>
#include <optional>

namespace mirvane::desktop {

// The path `path` opens: links followed (a dangling one to where it points,
// up to 40 links in a row), ".." resolved after them, relative to the
// working folder when it is relative. A tail that does not exist is kept
// in its normal form. None for a loop of links.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// Whether `path` really lies inside `folder` (or is it): both resolved by
// real_path, then compared component by component. A loop of links lies
// inside nothing.
bool really_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// Marks each entry of `listing` that is a link not really inside `root`
// (its `leads_outside`).
void mark_links_leading_out(FolderListing& listing, const std::filesystem::path& root);

}  // namespace mirvane::desktop
