#include "platform/git_guard.h"

#include <cctype>
#include <chrono>
#include <set>

namespace mirvane::platform {

namespace {

// The variables the overrides of a driver whose name holds a "=" take their
// values from: git's "-c" cuts a key at its first "=", "--config-env" (git
// 2.31) at its last. Other names go with "-c", which every git knows.
constexpr const char* kEmptyVar = "MIRVANE_GIT_EMPTY";
constexpr const char* kFalseVar = "MIRVANE_GIT_FALSE";

// Git follows includes at most this deep itself.
constexpr int kIncludeDepth = 10;
constexpr std::size_t kIncludeFiles = 64;

// The keys that name a filter driver or another file to read.
constexpr const char* kDriverKeys = R"(^(filter\..*|include\.path|includeif\..*\.path)$)";

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A file to read further, and whether the repository names it (anything
// reached from the repository's own configuration) or the user does.
struct IncludeFile {
  std::string path;
  bool repository = true;
};

struct ConfigNames {
  std::set<std::string> drivers;
  std::vector<IncludeFile> files;
};

// Whether a scope of --show-scope is the repository's: its own and its
// worktrees' files. The user's system and global files and the variables
// of the environment the programs run in are the user's; a scope not known
// here counts as the repository's.
bool repository_scope(std::string_view scope) {
  return scope != "system" && scope != "global" && scope != "command";
}

// The records of "config --null [--show-scope] --show-origin --get-regexp":
// ["<scope>\0"] "<origin>\0" then "<key>\n<value>\0" (a key without a value
// has no "\n"). Without scopes they are all the repository's; with `file`
// set, they are of that file, whoever names it.
void read_records(std::string_view out, bool scoped, const std::optional<IncludeFile>& file,
                  ConfigNames& names) {
  auto field = [&out]() -> std::optional<std::string_view> {
    auto nul = out.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    std::string_view f = out.substr(0, nul);
    out.remove_prefix(nul + 1);
    return f;
  };
  for (;;) {
    std::optional<std::string_view> scope;
    if (scoped && !(scope = field())) break;
    auto origin = field();
    auto entry = field();
    if (!origin || !entry) break;
    const bool repository = file ? file->repository : !scope || repository_scope(*scope);
    auto nl = entry->find('\n');
    std::string_view key = entry->substr(0, nl);
    std::string_view value =
        nl == std::string_view::npos ? std::string_view() : entry->substr(nl + 1);
    if (starts_with(key, "filter.")) {
      // A driver only the user's own files define runs the user's program
      // (Git LFS and the like) and stays; one the repository defines or
      // changes is overridden whole.
      auto dot = key.rfind('.');
      if (repository && dot > 7) names.drivers.emplace(key.substr(7, dot - 7));
      continue;
    }
    if (value.empty() || !(key == "include.path" || ends_with(key, ".path"))) continue;
    if (value.front() == '/') {
      names.files.push_back({std::string(value), repository});
    } else if (starts_with(*origin, "file:")) {
      // A relative include is relative to the file that names it; a
      // relative origin is relative to the folder git runs in, as the next
      // query is.
      std::string_view from = origin->substr(5);
      auto slash = from.rfind('/');
      std::string dir = slash == std::string_view::npos ? std::string(".")
                                                        : std::string(from.substr(0, slash));
      names.files.push_back({dir + "/" + std::string(value), repository});
    }
  }
}

std::vector<std::string> config_query(const std::optional<std::string>& file, bool scoped) {
  std::vector<std::string> args = git_guard_options();
  args.insert(args.end(), {"config", "--null", "--show-origin", "--type=path"});
  if (scoped) args.push_back("--show-scope");
  if (file) args.insert(args.end(), {"--no-includes", "--file", *file});
  args.insert(args.end(), {"--get-regexp", kDriverKeys});
  return args;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> git_guard_env() {
  return {{"GIT_TERMINAL_PROMPT", "0"},
          {"GIT_OPTIONAL_LOCKS", "0"},
          {kEmptyVar, ""},
          {kFalseVar, "false"}};
}

const std::vector<std::string>& git_guard_options() {
  // Plain literals in a table never destroyed: a git query may still run on
  // a worker thread while the process exits.
  static const std::vector<std::string>& options = *new std::vector<std::string>{
      "-c", "core.hooksPath=/dev/null",
      "-c", "core.fsmonitor=false",
      "-c", "core.pager=cat",
      "-c", "diff.external=",
      "-c", "diff.ignoreSubmodules=dirty",
      "-c", "submodule.recurse=false",
      "-c", "log.showSignature=false",
      "-c", "gpg.program=gpg",
      "-c", "gpg.ssh.program=ssh-keygen",
      "-c", "gpg.x509.program=gpgsm",
      "-c", "core.sshCommand=ssh",
      "-c", "credential.helper=",
      "-c", "core.askPass=",
      "-c", "protocol.ext.allow=never",
      "--no-pager"};
  return options;
}

std::vector<std::string> git_subcommand_guard(std::string_view sub) {
  if (sub == "diff") return {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"};
  if (sub == "log" || sub == "show") return {"--no-ext-diff", "--no-textconv"};
  if (sub == "blame") return {"--no-textconv"};
  // A submodule configured to be looked into would have its own git run
  // there, under its own configuration's filters.
  if (sub == "status") return {"--ignore-submodules=dirty"};
  return {};
}

std::size_t git_subcommand_index(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "-c" || a == "-C") {
      i += 2;
    } else if (starts_with(a, "-")) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

base::Result<GitGuard> GitGuard::read(const GitQuery& query) {
  ConfigNames names;
  // Scopes need git 2.26; an older git on another device gets every
  // driver overridden, the user's own too.
  bool scoped = true;
  auto first = query(config_query(std::nullopt, true));
  if (!first) {
    scoped = false;
    first = query(config_query(std::nullopt, false));
  }
  if (!first) return std::move(first).error();
  read_records(*first, scoped, std::nullopt, names);
  // Every include, whatever its condition, once: its file's own drivers
  // and includes, to the depth git follows them. A file both the user and
  // the repository name counts as the repository's.
  std::set<std::pair<std::string, bool>> seen;
  std::size_t next = 0;
  for (int depth = 0; depth < kIncludeDepth && next < names.files.size(); ++depth) {
    const std::size_t end = names.files.size();
    for (; next < end; ++next) {
      const IncludeFile file = names.files[next];
      if (!seen.emplace(file.path, file.repository).second) continue;
      if (seen.size() > kIncludeFiles)
        return base::Error("the git configuration includes too many files");
      auto out = query(config_query(file.path, false));
      if (!out) return std::move(out).error();
      read_records(*out, false, file, names);
    }
  }
  GitGuard guard;
  guard.options_ = git_guard_options();
  for (const auto& driver : names.drivers) {
    const bool plain = driver.find('=') == std::string::npos;
    auto set = [&](const char* var, const char* value, const char* from) {
      const std::string key = "filter." + driver + "." + var;
      if (plain) {
        guard.options_.push_back("-c");
        guard.options_.push_back(key + "=" + value);
      } else {
        guard.options_.push_back("--config-env=" + key + "=" + from);
      }
    };
    for (const char* var : {"clean", "smudge", "process"}) set(var, "", kEmptyVar);
    set("required", "false", kFalseVar);
  }
  return guard;
}

std::vector<std::string> GitGuard::argv(const std::vector<std::string>& args) const {
  const std::size_t sub = git_subcommand_index(args);
  std::vector<std::string> out{"git"};
  out.reserve(args.size() + options_.size() + 4);
  out.insert(out.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(sub));
  out.insert(out.end(), options_.begin(), options_.end());
  if (sub < args.size()) {
    out.push_back(args[sub]);
    for (auto& word : git_subcommand_guard(args[sub])) out.push_back(std::move(word));
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(sub) + 1, args.end());
  }
  return out;
}

}  // namespace mirvane::platform
