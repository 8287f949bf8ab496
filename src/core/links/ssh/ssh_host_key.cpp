/*
 * Finds the stored host key of a server by asking the OpenSSH tools instead of reading their files
 * itself. `ssh -G` prints the settings in effect without connecting, known_hosts_query turns them
 * into a search pattern and a file list, and ssh-keygen is run on one file after another until
 * fingerprint_of finds a key.
 */
#include "core/links/ssh/ssh_host_key.h"

#include "core/links/ssh/ssh_command.h"
#include "platform/process.h"

#include <chrono>
#include <sstream>

namespace mirvane::core {

namespace {

// The limit of each child process, not of the whole look-up: with three files it can take up to 40
// s.
constexpr std::chrono::seconds kAskLimit{10};

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The views point into `text`, which must outlive them. A closing "\n" adds no empty last line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<KnownHostsQuery> known_hosts_query(std::string_view output) {
  std::string host, alias, port = "22";
  KnownHostsQuery q;
  std::vector<std::string> global;
  for (std::string_view line : lines_of(output)) {
    auto w = words_of(line);
    if (w.size() < 2) continue;
    if (w[0] == "hostname") host = w[1];
    else if (w[0] == "hostkeyalias") alias = w[1];
    else if (w[0] == "port") port = w[1];
    else if (w[0] == "userknownhostsfile") q.files.assign(w.begin() + 1, w.end());
    else if (w[0] == "globalknownhostsfile") global.assign(w.begin() + 1, w.end());
  }
  const std::string name = alias.empty() ? host : alias;
  if (name.empty() || q.files.empty()) return std::nullopt;
  // The user's files stay in front, since the look-up stops at the first key found.
  q.files.insert(q.files.end(), global.begin(), global.end());
  // Host box.lan on port 2222 gives "[box.lan]:2222", on port 22 plain "box.lan".
  q.pattern = port == "22" ? name : "[" + name + "]:" + port;
  return q;
}

std::optional<std::string> fingerprint_of(std::string_view output) {
  for (std::string_view line : lines_of(output)) {
    // ssh-keygen puts a "# Host ... found" line before the key's own line.
    if (line.empty() || line.front() == '#') continue;
    auto w = words_of(line);
    // "<host> <type> <fingerprint>"
    if (w.size() >= 3 && w[2].find(':') != std::string::npos) return w[1] + " " + w[2];
  }
  return std::nullopt;
}

std::optional<std::string> ssh_known_host_key(const SshServer& server) {
  platform::ProcessSetup ask = ssh_base_command(server);
  ask.argv.emplace_back("-G");
  ask.argv.push_back(ssh_destination(server));
  auto config = platform::run_capture(ask, {}, kAskLimit);
  if (!config.ok() || config->timed_out || config->status.code != 0) return std::nullopt;
  auto query = known_hosts_query(config->out);
  if (!query) return std::nullopt;
  for (const auto& file : query->files) {
    platform::ProcessSetup look;
    look.argv = {"ssh-keygen", "-l", "-F", query->pattern, "-f", file};
    auto found = platform::run_capture(look, {}, kAskLimit);
    // A file that is missing or has no entry for the pattern is no failure of the look-up: the
    // next one may hold the key.
    if (!found.ok() || found->timed_out || found->status.code != 0) continue;
    if (auto fp = fingerprint_of(found->out)) return fp;
  }
  return std::nullopt;
}

}  // namespace mirvane::core
