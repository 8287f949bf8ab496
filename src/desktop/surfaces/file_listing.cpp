#include "desktop/surfaces/file_listing.h"

#include "base/unicode_case.h"
#include "core/links/exec/device_exec.h"
#include "core/model/threads/text.h"

#include <algorithm>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

bool hidden_tree_name(std::string_view name) { return name == ".git" || name == ".DS_Store"; }

void sort_listing(FolderListing& entries) {
  std::vector<std::pair<std::string, FileTreeEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(base::unicode_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, e] : keyed) entries.push_back(std::move(e));
}

FolderListing list_local_folder(const fs::path& folder) {
  FolderListing out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::string name = core::path_lossy(entry.path().filename());
    if (hidden_tree_name(name)) continue;
    std::error_code kind_ec;
    // Links followed: a link to a folder is a folder.
    const bool is_dir = fs::is_directory(entry.path(), kind_ec);
    out.push_back({folder / entry.path().filename(), std::move(name), !kind_ec && is_dir});
  }
  sort_listing(out);
  return out;
}

FolderListing parse_ls_listing(std::string_view out, const fs::path& folder) {
  FolderListing entries;
  std::size_t pos = 0;
  while (pos < out.size()) {
    auto end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool is_dir = !line.empty() && line.back() == '/';
    if (is_dir) line.remove_suffix(1);
    if (line.empty() || hidden_tree_name(line)) continue;
    std::string base = folder.generic_string();
    if (base.empty() || base.back() != '/') base += '/';
    entries.push_back({fs::path(base + std::string(line)), std::string(line), is_dir});
  }
  sort_listing(entries);
  return entries;
}

base::Result<FolderListing> listing_of_ls_run(const core::ExecOutput& run, const fs::path& folder) {
  if ((run.exit_code && *run.exit_code == 0) || !run.stdout_text.empty()) return parse_ls_listing(run.stdout_text, folder);
  return base::Error(std::string(core::trim(run.stderr_text)));
}

base::Result<FolderListing> list_remote_folder(const std::string& device, const fs::path& folder) {
  auto run = core::device_exec_command(device, folder, {"ls", "-1ApL"}, {});
  if (!run) return run.error();
  return listing_of_ls_run(*run, folder);
}

}  // namespace mirvane::desktop
