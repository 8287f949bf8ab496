// What git reads as its configuration or runs, in every repository in or
// below a workspace folder: a sandboxed session at edit may change the
// repository's work and history, never what the user's own git later runs.
//
// Held read-only at edit, for each repository found (the workspace's own,
// nested ones, a `.git` that is a "gitdir:" file and the folder it names,
// submodules' .git/modules/*/, linked worktrees' .git/worktrees/*/, and the
// folder a commondir names): config, config.worktree, commondir, gitdir,
// info/ (attributes) and hooks/, and the modules/ and worktrees/ folders
// themselves, so that no new submodule or worktree folder can be made
// there. A work tree's .gitattributes may name a filter, but a filter runs
// only when the configuration defines its driver, which is held.
//
// What a hold cannot keep from being made (a commondir where there was
// none, a new nested repository, a new "gitdir:" file) is found by
// git_config_files at the next full-access start, as planted project files
// are (project_files.h).
#pragma once

#include <filesystem>
#include <vector>

namespace zorbel {

struct GitHolds {
  // Git folders bound onto themselves, so that they cannot be renamed away
  // from the entries held inside them.
  std::vector<std::filesystem::path> pinned;
  // Entries held read-only (each exists).
  std::vector<std::filesystem::path> frozen;
};

// The holds for the repositories in or below `workspace` (canonical), found
// by a walk of bounded depth and size that skips node_modules and follows no
// link. Makes the held folders that are missing (hooks, info, modules,
// worktrees; empty) so that they can be held. Paths are canonical and lie
// within `workspace`.
GitHolds git_holds(const std::filesystem::path& workspace);

// Every file in or below `workspace` that git reads as configuration or
// runs: each `.git` that is a file or a link, and in each repository's git
// folder (as git_holds finds them) config, config.worktree, commondir,
// gitdir and what info/ and hooks/ hold (but the sample hooks and
// info/exclude, which nothing runs), in modules/*/ and worktrees/*/ too.
// Nothing is made.
std::vector<std::filesystem::path> git_config_files(const std::filesystem::path& workspace);

}  // namespace zorbel
