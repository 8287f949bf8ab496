/*
 * Plans, checks, creates and removes the Git checkouts that threads work in.
 * thread_create_worktree only fills in a record; worktree_prepare tests such a record against a
 * project, and worktree_add_locked then makes the checkout. The naming rules exist twice, in
 * thread_create_worktree and in expected_tag with branch_fits, and must change together or planned
 * records will be refused. Adding and removing share one process-wide lock, while the checks and
 * path helpers run without it.
 */
#include "core/model/threads/worktree.h"

#include "base/diag.h"
#include "base/uuid.h"
#include "core/model/threads/git.h"
#include "core/model/threads/text.h"

#include <charconv>
#include <mutex>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;
using base::Error;

namespace {

// Serialises git worktree operations of the whole process: two threads
// adding checkouts of one repository at once would race in git's own
// administrative files.
std::mutex& worktree_lock() {
  // Created on first use, which C++ makes thread-safe. The mutex is not recursive, so code that
  // holds it must not call worktree_add_locked or worktree_remove_locked.
  static std::mutex m;
  return m;
}

constexpr std::string_view kBranchPrefix = "mirvane/";

// A path in a form fit for comparing: lexically normal, without a trailing
// separator.
fs::path comparable(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "/a/b/" has an empty file name, and its parent is "/a/b". The relative-path test leaves a bare
  // root such as "/" alone.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

// Compares the text of the paths only; symbolic links are not resolved.
bool same_path(const fs::path& a, const fs::path& b) { return comparable(a) == comparable(b); }

// The part of `p` below `base` when `p` lies under it (whole components).
std::optional<fs::path> below(const fs::path& p, const fs::path& base) {
  // Comparing component by component keeps "/a/bc" from counting as below "/a/b". Equal paths give
  // an empty path, which callers must tell apart from none.
  fs::path np = comparable(p), nb = comparable(base);
  auto pi = np.begin();
  for (auto bi = nb.begin(); bi != nb.end(); ++bi, ++pi) {
    if (pi == np.end() || *pi != *bi) return std::nullopt;
  }
  fs::path rest;
  for (; pi != np.end(); ++pi) rest /= *pi;
  return rest;
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Parses an unsigned decimal (digits, one leading "+" allowed, within 64 bits).
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  // std::from_chars does not accept a plus sign itself, so one is removed here; "+7" gives 7 and
  // "++7" fails. Trailing characters and overflow fail below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The tag a received record must carry, from its id and checkout folder.
std::optional<std::string> expected_tag(const Worktree& wt, const fs::path& top) {
  // An id must be "wt_" and 32 lowercase hex digits, 35 characters in all; a malformed one is
  // refused outright. A well-formed id whose folder does not match goes on to the numbered form,
  // because thread_create_worktree sets an id for that layout too.
  if (!wt.id.empty()) {
    if (wt.id.size() != 35 || !starts_with(wt.id, "wt_")) return std::nullopt;
    for (std::size_t i = 3; i < wt.id.size(); ++i) {
      if (!is_hex_lower(wt.id[i])) return std::nullopt;
    }
    if (same_path(wt.path, worktree_checkout_dir_named(wt.id, top))) {
      return wt.id.substr(wt.id.size() - 6);
    }
  }
  // In the numbered layout the last folder is the thread number, and the tag is its value modulo
  // 1000000 without padding: 1000042 gives "42".
  auto last = comparable(wt.path).filename().string();
  auto n = parse_u64(last);
  if (!n || !same_path(wt.path, worktree_checkout_dir(top, *n))) return std::nullopt;
  return std::to_string(*n % 1000000);
}

// For tag "42", "mirvane/fix-login-42" fits. Limiting the rest to lowercase letters, digits and
// "-" matches what worktree_slug produces and rules out further slashes.
bool branch_fits(std::string_view branch, std::string_view tag) {
  if (!starts_with(branch, kBranchPrefix)) return false;
  auto rest = branch.substr(kBranchPrefix.size());
  std::string suffix = "-" + std::string(tag);
  if (!ends_with(rest, suffix)) return false;
  for (char c : rest) {
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The name of the repository folder in a path text of another device.
std::string remote_repo_folder_name(std::string_view repo, std::string_view sep) {
  // Gives the length of the separator that `rest` starts with, or 0 for none. Where the separator
  // is a backslash, a forward slash counts as well.
  auto is_sep = [&](std::string_view rest) -> std::size_t {
    if (starts_with(rest, sep)) return sep.size();
    if (sep == "\\" && starts_with(rest, "/")) return 1;
    return 0;
  };
  // Drop trailing separators.
  for (bool again = true; again && !repo.empty();) {
    again = false;
    // A tail is cut only if the whole of it is one separator; the outer loop repeats until none is
    // left. Without this, a path ending in a separator would yield an empty name.
    for (std::size_t k = 1; k <= sep.size() && k <= repo.size(); ++k) {
      auto tail = repo.substr(repo.size() - k);
      if (is_sep(tail) == k) {
        repo.remove_suffix(k);
        again = true;
        break;
      }
    }
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < repo.size(); ++i) {
    if (auto n = is_sep(repo.substr(i))) start = i + n;
  }
  // The name is what follows the last separator; a path made only of separators gives "repo".
  auto name = repo.substr(start);
  return name.empty() ? "repo" : std::string(name);
}

}  // namespace

// Moves the text out of `v` and keeps it as a string, without converting it to a path of this
// platform.
bool PathTextKind::read(base::codec::Value& v, std::string& out, base::codec::Ctx& ctx) {
  if (!v.is_string()) return ctx.invalid_type(v, "path string");
  out = std::move(v.as_string());
  return true;
}

bool CharKind::read(base::codec::Value& v, std::string& out, base::codec::Ctx& ctx) {
  if (!v.is_string()) return ctx.invalid_type(v, "a character");
  const std::string& s = v.as_string();
  // One UTF-8 encoded character (the text is valid UTF-8 already).
  std::size_t len = s.empty() ? 0
                    : static_cast<unsigned char>(s[0]) < 0x80 ? 1
                    : (static_cast<unsigned char>(s[0]) & 0xe0) == 0xc0 ? 2
                    : (static_cast<unsigned char>(s[0]) & 0xf0) == 0xe0 ? 3
                                                                         : 4;
  // The first byte tells how long the character is, so a longer text is refused. A letter followed
  // by a separate combining mark counts as two characters and fails.
  if (s.empty() || s.size() != len) return ctx.invalid_value(v, "a character");
  out = s;
  return true;
}

// Each pass adds at most one byte, so the slug stays within 32. Other characters become "-", but
// never at the start or twice in a row: "Fix: Login!" gives "fix-login". A title without ASCII
// letters or digits gives an empty slug, which the caller must replace.
std::string worktree_slug(std::string_view title) {
  std::string slug;
  for (std::size_t i = 0; i < title.size() && slug.size() < 32;) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    std::size_t len = 1;
    if (c >= 0x80) {
      // A whole non-ASCII character counts once.
      while (i + len < title.size() && (static_cast<unsigned char>(title[i + len]) & 0xc0) == 0x80)
        ++len;
    }
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(static_cast<char>(c));
    else if (c >= 'A' && c <= 'Z') slug.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (!slug.empty() && slug.back() != '-') slug.push_back('-');
    i += len;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

Worktree thread_create_worktree(const ProjectGit& git, std::uint64_t thread,
                                std::string_view title) {
  Worktree wt;
  wt.id = "wt_" + base::uuid_simple(base::uuid_v7());
  // The shared layout takes its tag from the last six characters of the id, the other from the
  // thread number. Thread 1000042 titled "Fix login" gets branch "mirvane/fix-login-42" and folder
  // "1000042".
  std::string tag = git.shared_worktrees ? wt.id.substr(wt.id.size() - 6)
                                         : std::to_string(thread % 1000000);
  std::string slug = worktree_slug(title);
  wt.branch = std::string(kBranchPrefix) + (slug.empty() ? "worktree" : slug) + "-" + tag;
  const std::string& sep = git.path_separator;
  // Joined as text with the separator from `git`, since the paths may belong to another device
  // where this platform's separator would be wrong.
  std::string folder =
      git.shared_worktrees
          ? *git.shared_worktrees + sep + wt.id + sep + remote_repo_folder_name(git.repo, sep)
          : git.worktrees + sep + std::to_string(thread);
  wt.repo = fs::path(git.repo);
  wt.path = fs::path(folder);
  return wt;
}

// Folder, branch and repository must all agree with the project's top folder. This guards records
// that were received, not planned here, so run it before acting on one.
base::Status worktree_prepare(const Worktree& wt, const fs::path& project) {
  auto top = git_toplevel(project);
  if (!top) return Error("The project is not a Git repository");
  auto tag = expected_tag(wt, *top);
  if (!tag || !branch_fits(wt.branch, *tag) || !same_path(wt.repo, *top)) {
    return Error("Invalid worktree for this project");
  }
  return {};
}

base::Status worktree_add_locked(const Worktree& wt,
                                 const std::optional<std::string>& start_branch,
                                 const GitLimits& limits) {
  // Takes the lock itself, so call it without holding it. The lock covers both the existence test
  // and the add, so a second caller with the same plan finds the finished checkout and succeeds.
  std::lock_guard lock(worktree_lock());
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as something standing
  // there.
  if (fs::exists(fs::symlink_status(wt.path, ec))) {
    // Something already stands at the checkout folder. Only a registered
    // worktree of this repository on this branch is the checkout we planned;
    // a stray folder or file would let the agent run outside a worktree.
    if (git_is_worktree_of(wt.repo, wt.path, wt.branch)) return {};
    return Error("Cannot create the worktree: " + path_lossy(wt.path) +
                 " already exists and is not a worktree of this repository on " + wt.branch);
  }
  auto added = git_worktree_add(wt.repo, wt.path, wt.branch, start_branch, limits);
  if (!added.ok()) return Error("Cannot create the worktree: " + added.error().message());
  return {};
}

base::Status worktree_remove_locked(const Worktree& wt, const GitLimits& limits) {
  std::lock_guard lock(worktree_lock());
  auto removed = git_worktree_remove(wt.repo, wt.path, wt.branch, limits);
  // A failure is logged here and still returned, so callers need not log it again.
  if (!removed.ok()) {
    base::diag("kept worktree " + path_lossy(wt.path) + " (" + wt.branch +
               "): " + removed.error().message());
  }
  return removed;
}

base::Status worktree_remove_checked(const Worktree& wt, const GitLimits& limits) {
  // The record's own repository serves as the project, so `repo` must be the top folder of its
  // repository. A record that fails is logged and its checkout stays on disk.
  if (auto checked = worktree_prepare(wt, wt.repo); !checked.ok()) {
    base::diag("kept worktree " + path_lossy(wt.path) + " (" + wt.branch +
               "): " + checked.error().message());
    return checked;
  }
  return worktree_remove_locked(wt, limits);
}

// Maps a path in the repository to the same place in the checkout: with repository "/r" and
// checkout "/w/7", "/r/src/a.c" becomes "/w/7/src/a.c". An empty rest is handled apart because
// appending an empty path would add a trailing separator.
fs::path worktree_rebase_path(const Worktree& wt, const fs::path& p) {
  // The test is made on normalised paths: "repo/../../etc" must not count as
  // lying under the repository.
  if (auto rest = below(p, wt.repo)) return rest->empty() ? wt.path : wt.path / *rest;
  std::error_code e1, e2;
  // A second try with links resolved, for a path that reaches the repository by another name. It
  // needs both paths to exist; if either lookup fails, or the path lies outside, the checkout
  // folder itself is the answer.
  auto cp = fs::canonical(p, e1);
  auto crepo = fs::canonical(wt.repo, e2);
  if (!e1 && !e2) {
    if (auto rest = below(cp, crepo)) return rest->empty() ? wt.path : wt.path / *rest;
  }
  return wt.path;
}

bool worktree_eq(const Worktree& a, const Worktree& b) {
  // Empty ids must not match each other. Records with different ids are still equal when their
  // paths are.
  if (!a.id.empty() && a.id == b.id) return true;
  return same_path(a.path, b.path);
}

std::optional<ProjectGit> worktree_info_for_path(const fs::path& dir) {
  auto top = git_toplevel(dir);
  if (!top) return std::nullopt;
  ProjectGit git;
  git.repo = path_lossy(*top);
  git.worktrees = path_lossy(worktree_checkout_dir(*top, 0).parent_path());
  // Two steps up drop the repository folder and the id, leaving the base to which
  // thread_create_worktree adds both. The numbered layout above needs one step.
  git.shared_worktrees = path_lossy(worktree_checkout_dir_named("x", *top).parent_path().parent_path());
  git.path_separator = std::string(1, static_cast<char>(fs::path::preferred_separator));
  // With a detached HEAD this command fails, which is accepted and leaves `branch` unset. A
  // failure to list the branches below gives up on the whole result.
  if (auto head = git_command_output(dir, {"symbolic-ref", "--quiet", "--short", "HEAD"});
      head.ok()) {
    git.branch = std::string(trim(*head));
  }
  // Stripping two components turns "refs/heads/feature/a" into "feature/a", so slashes inside a
  // branch name survive.
  auto refs = git_command_output(dir, {"for-each-ref", "--format=%(refname:strip=2)", "refs/heads"});
  if (!refs.ok()) return std::nullopt;
  std::string_view rest = *refs;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    // Without a newline `nl` is npos and substr takes all that is left, so an unterminated last
    // line is still read.
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty()) git.branches.emplace_back(line);
  }
  return git;
}

}  // namespace mirvane::core
