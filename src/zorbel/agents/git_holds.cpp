#include "zorbel/agents/git_holds.h"

#include "base/files.h"
#include "zorbel/agents/sandbox_paths.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zorbel {

namespace fs = std::filesystem;
using sandbox_detail::at_or_below;

namespace {

// How far below a workspace repositories are looked for, and how many
// folders at most: a home as workspace is walked only that far.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxFolders = 20'000;
// Submodules within submodules, commondir hops.
constexpr int kMaxNesting = 4;
// Files of a git folder that git reads as configuration: config (hooks,
// filters, fsmonitor, helpers, includes), config.worktree (read only where
// config enables it), commondir (where config and hooks are taken from) and
// gitdir (a linked worktree's way back).
constexpr const char* kFiles[] = {"config", "config.worktree", "commondir", "gitdir"};
// Folders whose files git runs (hooks/) or reads beside the configuration
// (info/attributes, info/exclude).
constexpr const char* kFolders[] = {"hooks", "info"};
// Folders holding more git folders: submodules' and linked worktrees'.
constexpr const char* kNested[] = {"modules", "worktrees"};
// A project's packages: no place for a repository the user works in.
constexpr const char* kSkipped[] = {"node_modules"};

enum class Kind {
  file,    // a configuration file
  folder,  // hooks/ or info/: its files count
  nest,    // modules/ or worktrees/: its git folders count, visited apart
  dot_git  // a `.git` that is a file or a link
};

struct Visit {
  fs::path workspace;
  // Make the held folders that are missing.
  bool make = false;
  std::function<void(const fs::path&)> git_dir;
  std::function<void(const fs::path&, Kind)> entry;
  std::set<fs::path> seen;
};

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// `p` as its real path when that lies within the workspace.
std::optional<fs::path> within(const fs::path& p, const fs::path& workspace) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec || !at_or_below(c, workspace)) return std::nullopt;
  return c;
}

bool is_git_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec)) && exists_here(p / "HEAD");
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  const auto b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The folder a pointer file names (commondir's text, or a `.git` file's
// "gitdir: <path>"), relative to `base` unless absolute.
std::optional<fs::path> pointed(const fs::path& file, const fs::path& base, std::string_view prefix) {
  auto text = mirvane::base::read_file(file);
  if (!text.ok() || !text->starts_with(prefix)) return std::nullopt;
  std::string rest = trimmed(text->substr(prefix.size()));
  if (rest.empty()) return std::nullopt;
  fs::path p(rest);
  return p.is_absolute() ? p : base / p;
}

void visit_git_dir(Visit& v, const fs::path& git, int nesting);

// The git folders in a modules/ or worktrees/ folder; a submodule's name may
// hold slashes, so modules/ nests folders that are no repository.
void visit_nested(Visit& v, const fs::path& folder, int nesting, bool names_nest) {
  if (nesting > kMaxNesting) return;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    if (is_git_dir(it->path())) {
      visit_git_dir(v, it->path(), nesting);
    } else if (names_nest) {
      visit_nested(v, it->path(), nesting + 1, true);
    }
  }
}

void visit_git_dir(Visit& v, const fs::path& given, int nesting) {
  if (nesting > kMaxNesting) return;
  auto git = within(given, v.workspace);
  if (!git || !v.seen.insert(*git).second) return;
  v.git_dir(*git);
  // A linked worktree's folder takes its hooks, info and submodules from the
  // common folder: nothing is made in it.
  const bool linked = exists_here(*git / "commondir");
  for (const char* name : kFiles)
    if (exists_here(*git / name))
      if (auto c = within(*git / name, v.workspace)) v.entry(*c, Kind::file);
  auto held_folder = [&](const char* name, Kind kind) -> std::optional<fs::path> {
    const fs::path p = *git / name;
    std::error_code ec;
    if (!exists_here(p) && v.make && !linked) fs::create_directory(p, ec);
    auto c = within(p, v.workspace);
    if (!c || !fs::is_directory(*c, ec)) return std::nullopt;
    v.entry(*c, kind);
    return c;
  };
  for (const char* name : kFolders) (void)held_folder(name, Kind::folder);
  for (const char* name : kNested)
    if (auto c = held_folder(name, Kind::nest)) visit_nested(v, *c, nesting + 1, std::string_view(name) == "modules");
  if (linked)
    if (auto common = pointed(*git / "commondir", *git, "")) visit_git_dir(v, *common, nesting + 1);
}

// A `.git` in the work tree: a folder, or a file or link naming one.
void visit_dot_git(Visit& v, const fs::path& dot) {
  std::error_code ec;
  const auto st = fs::symlink_status(dot, ec);
  if (ec) return;
  if (fs::is_directory(st)) {
    visit_git_dir(v, dot, 0);
    return;
  }
  v.entry(dot, Kind::dot_git);
  if (fs::is_symlink(st)) {
    if (fs::is_directory(dot, ec)) visit_git_dir(v, dot, 0);
  } else if (fs::is_regular_file(st)) {
    if (auto target = pointed(dot, dot.parent_path(), "gitdir:")) visit_git_dir(v, *target, 0);
  }
}

void walk(Visit& v) {
  std::vector<std::pair<fs::path, int>> stack{{v.workspace, 0}};
  std::size_t folders = 0;
  while (!stack.empty() && folders++ < kMaxFolders) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name == ".git") {
        visit_dot_git(v, it->path());
        continue;
      }
      std::error_code kind;
      if (depth >= kMaxDepth || !it->is_directory(kind) || it->is_symlink(kind)) continue;
      if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
      stack.emplace_back(it->path(), depth + 1);
    }
  }
}

template <typename T>
void add_unique(std::vector<T>& into, const T& item) {
  if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
}

}  // namespace

GitHolds git_holds(const fs::path& workspace) {
  GitHolds holds;
  Visit v;
  v.workspace = workspace;
  v.make = true;
  v.git_dir = [&](const fs::path& g) { add_unique(holds.pinned, g); };
  v.entry = [&](const fs::path& p, Kind kind) {
    std::error_code ec;
    // A link cannot be held in place: what it names is, where that is a
    // repository in the workspace.
    if (kind == Kind::dot_git && !fs::is_regular_file(fs::symlink_status(p, ec))) return;
    add_unique(holds.frozen, p);
  };
  walk(v);
  return holds;
}

std::vector<fs::path> git_config_files(const fs::path& workspace) {
  std::vector<fs::path> out;
  Visit v;
  v.workspace = workspace;
  v.git_dir = [](const fs::path&) {};
  v.entry = [&](const fs::path& p, Kind kind) {
    switch (kind) {
      case Kind::file:
      case Kind::dot_git: add_unique(out, p); return;
      case Kind::nest: return;
      case Kind::folder: break;
    }
    std::error_code ec;
    std::size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator() && seen++ < kMaxFolders; it.increment(ec)) {
      std::error_code k;
      if (it->is_directory(k) && !it->is_symlink(k)) continue;
      // What git never runs nor reads as configuration: the sample hooks
      // every new repository gets, and the list of files to leave out.
      const fs::path& f = it->path();
      if (p.filename() == "hooks" && f.extension() == ".sample") continue;
      if (p.filename() == "info" && f.filename() == "exclude") continue;
      add_unique(out, f);
    }
  };
  walk(v);
  return out;
}

}  // namespace zorbel
