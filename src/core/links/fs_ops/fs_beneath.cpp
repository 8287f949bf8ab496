#include "core/links/fs_ops/fs_beneath.h"

#include "base/files.h"
#include "platform/beneath.h"
#include "platform/open_files.h"
#include "zorbel/agents/tool_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace mirvane::core::fs_detail {

namespace {

// At most this many links at the end of a path are followed.
constexpr int kLastLinks = 8;

// The place `folder` is changed beneath: the deepest of the caller's
// places that holds it; the root for a caller that changes anywhere.
std::optional<fs::path> place_of(const FsCaller& caller, const fs::path& folder) {
  if (caller.writes == FsCaller::Writes::anywhere) return fs::path("/");
  if (caller.writes == FsCaller::Writes::nowhere) return std::nullopt;
  std::optional<fs::path> best;
  for (const auto& place : write_places(caller)) {
    if (!zorbel::path_within(folder, place)) continue;
    if (!best || std::distance(place.begin(), place.end()) > std::distance(best->begin(), best->end()))
      best = place;
  }
  return best;
}

// `p` without a trailing separator ("a/b/" is the entry "b" of "a").
fs::path entry_path(const fs::path& p) {
  fs::path out = p;
  while (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

}  // namespace

bool changes_beneath(const FsCaller& caller) {
  return caller.keep_off_credentials || caller.writes != FsCaller::Writes::anywhere;
}

base::Status judge_entry(const FsCaller& caller, std::string_view method, int dirfd,
                         const fs::path& name) {
  MIRVANE_TRY_STATUS(write_allowed_opened(caller, method, dirfd));
  if (caller.writes == FsCaller::Writes::within_roots) {
    auto folder = platform::descriptor_path(dirfd);
    if (!folder.ok() || runs_later(*folder / name)) return write_refused(caller, method, name);
  }
  if (!caller.keep_off_credentials) return base::ok_status();
  if (!zorbel::hub_check_dir_entry(zorbel::HubFileGuard{std::string(method)}, dirfd, name).ok())
    return kept_off_error(caller, method);
  auto opened = platform::descriptor_path(dirfd);
  if (!opened.ok() || opened->empty() || in_never_shared_place(*opened / name))
    return kept_off_error(caller, method);
  if (caller.home_by_list && outside_home_view(caller, *opened / name)) return home_view_error(method);
  return base::ok_status();
}

base::Result<OpenedEntry> open_entry_for(const FsCaller& caller, std::string_view method,
                                         const fs::path& p, const std::string& what,
                                         bool follow_last, bool create_folders) {
  fs::path target = entry_path(absolute_of(p));
  for (int links = 0; follow_last; ++links) {
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
    if (links == kLastLinks) return os_error(what, ELOOP);
    std::error_code ec;
    fs::path to = fs::read_symlink(target, ec);
    if (ec) return os_error(what, ec.value());
    target = entry_path(to.is_absolute() ? to : target.parent_path() / to);
    if (zorbel::path_has_dotdot(target)) target = target.lexically_normal();
  }
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return os_error(what, EINVAL);
  // The folder as it is now, links and all resolved; what is then opened
  // must be that folder with no link on the way.
  const fs::path folder = zorbel::canonical_with_missing_tail(target.parent_path());
  if (folder.empty()) return os_error(what, ENOENT);
  auto place = place_of(caller, folder);
  if (!place) return write_refused(caller, method, p);
  platform::UniqueFd root(::open(place->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0 && errno == ENOENT && create_folders) {
    // A workspace folder not made yet: the place itself is the user's
    // setting, made as it names it; what lies below is made beneath it.
    std::error_code ec;
    fs::create_directories(*place, ec);
    root.reset(::open(place->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (root.get() < 0) return os_error(what, errno);
  fs::path rel = folder.lexically_relative(*place);
  if (rel == ".") rel.clear();
  bool refused = false;
  auto dir = create_folders
                 ? platform::open_folder_beneath(root.get(), rel,
                                                 [&](int at, const std::string& part) {
                                                   auto judged = judge_entry(caller, method, at, part);
                                                   refused = !judged.ok();
                                                   return judged;
                                                 })
                 : platform::open_beneath(root.get(), rel, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) {
    // A refusal stands as it is; a failed lookup names the path.
    if (refused) return std::move(dir).error();
    return std::move(dir).error().context(what);
  }
  MIRVANE_TRY_STATUS(judge_entry(caller, method, dir->get(), name));
  return OpenedEntry{std::move(dir).value(), name};
}

base::Status replace_entry(const OpenedEntry& entry, const fs::path& p, std::string_view content) {
  const std::string what = "write " + shown(p);
  struct stat st {};
  if (::fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error(what, EISDIR);
    if (!S_ISREG(st.st_mode)) return base::Error("not a regular file").context(what);
  }
  auto written = base::write_file_atomic_at(entry.dir.get(), entry.name, content, 0644, p);
  if (!written.ok()) return std::move(written).error().context(what);
  return base::ok_status();
}

}  // namespace mirvane::core::fs_detail
