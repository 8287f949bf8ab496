/*
 * Asks git for the branch and gh for pull requests, through a runner passed in by the caller, and
 * turns the answers into a snapshot. The branch is read first because both later steps use it: it
 * names the branch when no pull request exists and filters that branch out of the list. A failed
 * view becomes part of the snapshot, while a failed list only leaves the others empty. The key
 * readers at the end let the display code read gh's JSON without checking types itself.
 */
#include "desktop/surfaces/pr_data.h"

#include "base/codec/codec.h"
#include <fmt/format.h>
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "desktop/surfaces/surface_context.h"
#include "platform/git_guard.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/link_http/hub_url.h"

namespace mirvane::desktop {

namespace fs = std::filesystem;
using base::codec::Value;

namespace {

// Built on each call: the queries run on the blocking pool, which may still
// be busy while the process exits and destroys its static objects.
std::vector<std::string> view_args() {
  // A key that is not requested here is absent from the answer and reads as its default on the
  // card, so a new field on the card must be added here too.
  return {"pr", "view", "--json",
          "number,title,state,isDraft,url,headRefName,baseRefName,author,reviewDecision,"
          "statusCheckRollup,comments,additions,deletions,changedFiles"};
}
std::vector<std::string> list_args() {
  return {"pr", "list", "--limit", "20", "--json", "number,title,url,headRefName,isDraft,author"};
}

}  // namespace

std::string current_branch(const CommandRunner& run, const std::optional<std::string>& device,
                           const fs::path& folder) {
  // Git runs guarded (platform/git_guard.h), the guard read where it runs.
  auto guard = platform::GitGuard::read(
      [&](const std::vector<std::string>& args) -> base::Result<std::string> {
        std::vector<std::string> argv{"git"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = run(device, folder, argv, core::git_query_env());
        if (!out) return std::move(out).error();
        // Exit 1 is passed on as an answer, because git config uses it for a key that is not set.
        // A missing exit code or any other exit is an error.
        if (!out->exit_code || (*out->exit_code != 0 && *out->exit_code != 1))
          return base::Error(std::string(core::trim(out->stderr_text)));
        return std::move(out->stdout_text);
      });
  // An empty branch makes create_pull_request stop on a device.
  if (!guard) return {};
  auto out = run(device, folder, guard->argv({"rev-parse", "--abbrev-ref", "HEAD"}),
                 core::git_query_env());
  if (!out) return {};
  return std::string(core::trim(out->stdout_text));
}

base::Result<std::string> run_gh(const CommandRunner& run, const std::optional<std::string>& device,
                                 const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"gh"};
  argv.insert(argv.end(), args.begin(), args.end());
  core::ExecEnv env{{"GH_PROMPT_DISABLED", "1"}};
  // Only a local gh gets this PATH: the folders of this computer mean nothing on a device.
  if (!device) env.emplace_back("PATH", core::utf8_lossy(zorbel::terminal_path_value()));
  auto out = run(device, folder, argv, env);
  if (!out) {
    // A device's own error is kept, as the install advice speaks of this computer.
    if (device) return out.error();
    return base::Error(core::i18n_translate_owned(
        "The GitHub CLI (gh) is not installed. Install it with `sudo apt install gh`."));
  }
  // A missing exit code counts as failure. The message is then whatever gh wrote to standard
  // error, which can be empty.
  if (out->exit_code && *out->exit_code == 0) return std::move(out->stdout_text);
  return base::Error(std::string(core::trim(out->stderr_text)));
}

PrSnapshot fetch_pr_snapshot(const CommandRunner& run, const std::optional<std::string>& device,
                             const fs::path& folder) {
  PrSnapshot snap;
  const std::string branch = current_branch(run, device, folder);
  auto view = run_gh(run, device, folder, view_args());
  if (!view) {
    const auto& text = view.error().message();
    // gh gives no separate sign for this case, so its English wording is what tells "none yet"
    // from a real failure.
    if (text.find("no pull requests found") != std::string::npos)
      snap.current = PrNoPullRequest{branch};
    else
      snap.current = PrFailed{text};
  } else if (auto parsed = base::codec::parse_value(*view)) {
    snap.current = PrFound{std::move(*parsed)};
  } else {
    snap.current = PrFailed{parsed.error().message()};
  }
  auto list = run_gh(run, device, folder, list_args());
  if (!list) return snap;
  auto parsed = base::codec::parse_value(*list);
  if (!parsed || !parsed->is_array()) return snap;
  for (auto& entry : parsed->as_array()) {
    const auto* head = entry.is_object() ? entry.find("headRefName") : nullptr;
    // Skipped before the cut below, so the current branch's entry takes none of the 20 places.
    // head points into entry and must be read before entry is moved away.
    if (head && head->is_string() && head->as_string() == branch) continue;
    // gh is asked for 20; a longer answer is cut there.
    if (snap.others.size() == 20) break;
    snap.others.push_back(std::move(entry));
  }
  return snap;
}

std::optional<std::string> compare_url(std::string_view repo_url, std::string_view branch) {
  // The prefix test is stricter than is_web_url alone: an http address is refused.
  if (repo_url.substr(0, 8) != "https://" || !is_web_url(repo_url) || branch.empty())
    return std::nullopt;
  std::string url(repo_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/compare/";
  std::size_t start = 0;
  while (true) {
    const auto slash = branch.find('/', start);
    // Encodes one path segment at a time to keep the slashes: "feat/a b#1" gives "feat" and then
    // "a%20b%231". For the last segment slash is npos, and substr cuts the oversized count to what
    // is left.
    url += zorbel::percent_encode(branch.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    url += '/';
    start = slash + 1;
  }
  url += "?expand=1";
  return url;
}

// Unlike json_value_text, this gives a string without quotes and a missing key as empty text.
// Bools, null, arrays and objects read as empty too.
std::string json_text(const Value& object, std::string_view key) {
  const auto* v = object.is_object() ? object.find(key) : nullptr;
  if (!v) return {};
  if (v->is_string()) return v->as_string();
  if (v->is_u64()) return std::to_string(v->as_u64());
  if (v->is_i64()) return std::to_string(v->as_i64());
  if (v->is_f64()) return fmt::format("{}", v->as_f64());
  return {};
}

bool json_bool(const Value& object, std::string_view key) {
  const auto* v = object.is_object() ? object.find(key) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

const std::vector<Value>& json_list(const Value& object, std::string_view key) {
  // Allocated once and never destroyed, so the returned reference stays good on pool threads even
  // while the process exits.
  static const auto& empty = *new std::vector<Value>;
  const auto* v = object.is_object() ? object.find(key) : nullptr;
  if (!v || !v->is_array()) return empty;
  return v->as_array();
}

}  // namespace mirvane::desktop
