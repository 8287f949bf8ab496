#include "desktop/surfaces/file_tree_bounds.h"

#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

// `rel` does not climb out of where it starts.
bool stays_below(const fs::path& rel) {
  for (const fs::path& part : rel) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  if (ec) at = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    fs::path resolved = fs::canonical(at, ec);
    if (!ec) return resolved;
    // The last part is missing or a link whose target is missing: follow
    // that link by hand, resolving what exists of the rest.
    const fs::path parent = fs::weakly_canonical(at.parent_path(), ec);
    if (ec) return at.lexically_normal();
    const fs::path here = parent / at.filename();
    if (!fs::is_symlink(here, ec)) return here.lexically_normal();
    const fs::path target = fs::read_symlink(here, ec);
    if (ec) return here.lexically_normal();
    at = target.is_absolute() ? target : parent / target;
  }
  return std::nullopt;
}

bool really_inside(const fs::path& folder, const fs::path& path) {
  const auto f = real_path(folder), p = real_path(path);
  if (!f || !p) return false;
  if (*p == *f) return true;
  const fs::path rel = p->lexically_relative(*f);
  return !rel.empty() && rel != "." && stays_below(rel);
}

void mark_links_leading_out(FolderListing& listing, const fs::path& root) {
  for (FileTreeEntry& entry : listing) {
    std::error_code ec;
    // A folder that is listed is inside already: only a link can lead out.
    if (fs::is_symlink(entry.path, ec)) entry.leads_outside = !really_inside(root, entry.path);
  }
}

}  // namespace mirvane::desktop
