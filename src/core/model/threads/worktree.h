// Thread worktrees: a second checkout of a project's repository on a branch
// of its own, so that an agent's edits in one thread touch neither the main
// checkout nor other threads.
//
// The side that starts a thread plans the record (thread_create_worktree),
// possibly for another device; the device that hosts the repository checks
// it (worktree_prepare), creates it (worktree_add_locked) and later removes
// it (worktree_remove_locked). Creating and removing are serialised by one
// process-wide lock; everything else is pure or read-only.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/git.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct Worktree {
  // "wt_" and 32 lowercase hex digits; empty in records of the older
  // numbered layout.
  std::string id;
  // The repository's top-level folder (its main checkout).
  std::filesystem::path repo;
  // The worktree's checkout folder.
  std::filesystem::path path;
  // The worktree's branch, under "mirvane/".
  std::string branch;
  // Carried unchanged; no worktree operation reads or sets it.
  std::optional<std::filesystem::path> checkout_dir;

  bool operator==(const Worktree&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Worktree", defaulted("id", &Worktree::id).omit_if_empty(),
                  required("repo", &Worktree::repo), required("path", &Worktree::path),
                  required("branch", &Worktree::branch),
                  defaulted("checkout_dir", &Worktree::checkout_dir).omit_if_none());
  }
};

// A path of another device, kept as its text ("path string" in errors).
struct PathTextKind {
  static bool read(base::codec::Value& v, std::string& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, const std::string& s) {
    w.string(s);
  }
};

// A JSON string of exactly one character.
struct CharKind {
  static bool read(base::codec::Value& v, std::string& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, const std::string& s) {
    w.string(s);
  }
};

// The git facts of a project folder, as the "git.project" reply carries them.
struct ProjectGit {
  std::string repo;
  // The hosting device's folder of this repository's numbered checkouts.
  std::string worktrees;
  // The hosting device's folder of the id folders of the shared layout.
  std::optional<std::string> shared_worktrees;
  // The hosting device's path separator: exactly one character.
  std::string path_separator = "/";
  std::optional<std::string> branch;
  std::vector<std::string> branches;

  bool operator==(const ProjectGit&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ProjectGit", required<PathTextKind>("repo", &ProjectGit::repo),
                  required<PathTextKind>("worktrees", &ProjectGit::worktrees),
                  defaulted<OptionalKind<PathTextKind>>("shared_worktrees",
                                                        &ProjectGit::shared_worktrees)
                      .omit_if_none(),
                  required<CharKind>("path_separator", &ProjectGit::path_separator),
                  optional("branch", &ProjectGit::branch), required("branches", &ProjectGit::branches));
  }
  static base::Result<ProjectGit> from_json_value(base::codec::Value v) {
    return base::codec::from_value<ProjectGit>(std::move(v));
  }
};

// The slug of a title for branch names: lowercase ASCII letters and digits,
// other characters folded into single "-", at most 32 bytes, no trailing "-".
std::string worktree_slug(std::string_view title);

// Plans a worktree for thread `thread` from the project's git facts (which
// may describe another device: its separator is used, never the local
// rules). Creates nothing.
Worktree thread_create_worktree(const ProjectGit& git, std::uint64_t thread,
                                std::string_view title);

// Checks a received record against the repository of `project` on this
// device. Fails with "The project is not a Git repository" or "Invalid
// worktree for this project".
base::Status worktree_prepare(const Worktree& wt, const std::filesystem::path& project);

// Creates the checkout under the process-wide worktree lock. A checkout that
// already exists is reused only when git lists it as a worktree of `repo` on
// `branch`; anything else found at `path` fails. Git failures read "Cannot
// create the worktree: " and git's text. Git runs under `limits`: one that
// hangs (a hook waiting for input) is stopped with its whole tree and the
// lock released, with "Cannot create the worktree: git worktree add did not
// finish within ...".
base::Status worktree_add_locked(const Worktree& wt,
                                 const std::optional<std::string>& start_branch,
                                 const GitLimits& limits = {});

// Removes the checkout and its branch under the process-wide lock. A failure
// (a git run past `limits` among them) is reported on standard error
// ("mirvane: kept worktree ...") and returned so callers that care can
// surface it; the record is never changed.
base::Status worktree_remove_locked(const Worktree& wt, const GitLimits& limits = {});

// Removes a checkout that a thread record names, but only one this program
// made: the record must pass worktree_prepare against its own repository
// (id form, the numbered or shared folder under `worktrees`, a "mirvane/"
// branch), since a record received from another device can name any
// folder. A record that fails is left alone ("mirvane: kept worktree ...").
base::Status worktree_remove_checked(const Worktree& wt, const GitLimits& limits = {});

// Maps `p` of the main checkout to the same place in the worktree; a path
// outside the repository maps to the worktree's folder itself.
std::filesystem::path worktree_rebase_path(const Worktree& wt, const std::filesystem::path& p);

// Same worktree: equal non-empty ids, else equal paths.
bool worktree_eq(const Worktree& a, const Worktree& b);

// The git facts of a folder on this device, or none outside a repository or
// when its branches cannot be listed.
std::optional<ProjectGit> worktree_info_for_path(const std::filesystem::path& dir);

}  // namespace mirvane::core
