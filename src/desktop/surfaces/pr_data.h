// The pull request of the checked-out branch and the repository's other
// open pull requests, read through the GitHub CLI `gh` and git in the
// repository, on this computer or on a device. What gh prints stays JSON
// and is read key by key when shown.
//
// The fetch functions block: call them off the UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/exec/device_exec.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::desktop {

struct PrLoading {};
struct PrNoPullRequest {
  std::string branch;
};
struct PrFound {
  base::codec::Value pull_request;
};
struct PrFailed {
  std::string message;
};
using PrLoadState = std::variant<PrLoading, PrNoPullRequest, PrFound, PrFailed>;

struct PrSnapshot {
  PrLoadState current;  // never PrLoading
  std::vector<base::codec::Value> others;
};

// Runs one command: device_exec_command's shape, so tests can stand in.
using CommandRunner = std::function<base::Result<core::ExecOutput>(
    const std::optional<std::string>& device, const std::filesystem::path& cwd,
    const std::vector<std::string>& argv, const core::ExecEnv& env)>;

// `gh` with `args` in `folder`: never prompting (GH_PROMPT_DISABLED=1),
// with the terminal PATH on this computer. Exit 0: the whole standard
// output. Another exit: the trimmed standard error. Not startable here:
// the install advice.
base::Result<std::string> run_gh(const CommandRunner& run, const std::optional<std::string>& device,
                                 const std::filesystem::path& folder,
                                 const std::vector<std::string>& args);

// The branch checked out in `folder` ("git rev-parse --abbrev-ref HEAD",
// trimmed), or "" when git fails.
std::string current_branch(const CommandRunner& run, const std::optional<std::string>& device,
                           const std::filesystem::path& folder);

// Branch, then the current pull request, then up to 20 others (less the
// current branch's), one command after another.
PrSnapshot fetch_pr_snapshot(const CommandRunner& run, const std::optional<std::string>& device,
                             const std::filesystem::path& folder);

// The compare page for `branch` of `repo_url`, or none unless the URL is
// https with a host. The branch is percent-encoded, its slashes kept.
std::optional<std::string> compare_url(std::string_view repo_url, std::string_view branch);

// Key readers for gh's JSON: a missing key or another type reads as empty
// text, false or an empty list; numbers read as their JSON text.
std::string json_text(const base::codec::Value& object, std::string_view key);
bool json_bool(const base::codec::Value& object, std::string_view key);
const std::vector<base::codec::Value>& json_list(const base::codec::Value& object,
                                                 std::string_view key);

}  // namespace mirvane::desktop
