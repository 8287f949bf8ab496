#include "cli/devices_cli.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/options.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "cli/cli_output.h"
#include "cli/command_usage.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"
#include "platform/home_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

namespace mirvane::cli {

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  mirvane devices\n"
    "  mirvane send <device> <file> [destination, default ~/Downloads/]\n"
    "  mirvane fetch <device> <path on the device> [local destination, default .]\n"
    "  mirvane pair <authorization code>   connect this machine to a device (the code is in its "
    "Settings \u2192 Devices)\n"
    "  mirvane invite                      an authorization code for another machine to connect "
    "here\n"
    "  mirvane requests                    the devices asking to connect; mirvane accept <name or code>\n"
    "options: --thread <id> (or MIRVANE_THREAD), the thread asking";

constexpr uint64_t kSendLimit = 104857600;

fs::path home() {
  auto h = platform::home_dir();
  return h.ok() ? std::move(h).value() : fs::path();
}

base::Result<std::string> send_command(const std::vector<std::string>& words,
                                       std::optional<uint64_t> thread, const fs::path& cwd) {
  const fs::path local = expand_local_path(cwd, words[2]);
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0)
    return base::Error(std::strerror(errno)).context("cannot read " + local.string());
  if (!S_ISREG(st.st_mode))
    return base::make_error("{} is not a file (send one file at a time; zip a folder first)",
                            local.string());
  if (static_cast<uint64_t>(st.st_size) > kSendLimit)
    return base::make_error("{} is larger than 100 MB", local.string());
  const std::string name = local.filename().native();
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
    return base::make_error("{} names no file", local.string());
  MIRVANE_TRY(remote, remote_destination(
                          words.size() > 3 ? std::optional<std::string_view>(words[3]) : std::nullopt,
                          name));
  MIRVANE_TRY(cmd, core::command_send(words[1], local, remote));
  return core::service_command(thread, cmd);
}

base::Result<std::string> fetch_command(const std::vector<std::string>& words,
                                        std::optional<uint64_t> thread, const fs::path& cwd) {
  const std::string& remote = words[2];
  const size_t slash = remote.rfind('/');
  const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
  if (name.empty() || name == "~") return base::make_error("{} names no file", remote);
  const bool given = words.size() > 3;
  fs::path local = expand_local_path(cwd, given ? std::string_view(words[3]) : ".");
  std::error_code ec;
  if (fs::is_directory(local, ec) || (given && words[3].ends_with('/'))) local /= name;
  MIRVANE_TRY(cmd, core::command_fetch(words[1], remote, local));
  return core::service_command(thread, cmd);
}

base::Result<std::string> visible(base::Result<std::string> text) {
  if (!text.ok()) return text;
  return base::visible_text(*text, /*keep_lines=*/true);
}

base::Result<std::string> run(const std::vector<std::string>& args) {
  std::optional<uint64_t> thread = core::caller_thread();
  // Every word but --thread is the command's, "--json" and "--" too.
  static const auto& kThread = *new std::vector<base::DeclaredOption>{{0, {"--thread"}, true, true}};
  static const base::OptionGrammar kGrammar{kThread, false, false, base::UnknownOption::positional};
  std::vector<std::string> words;
  base::OptionReader reader(args, kGrammar);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      words.push_back(std::move(item->word));
      continue;
    }
    if (item->kind == base::OptionItem::Kind::option) {
      thread = base::parse_u64_decimal(*item->value);
      if (thread) continue;
    }
    return base::make_error("--thread takes a number");
  }
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return base::Error(ec.message()).context("no current folder");
  const std::string cmd = words.empty() ? std::string() : words[0];
  bool json = false;
  if (cmd == "devices") {
    auto flags = std::remove(words.begin(), words.end(), std::string("--json"));
    json = flags != words.end();
    words.erase(flags, words.end());
  }
  const size_t n = words.size();
  // The service's listings name other devices as they call themselves:
  // shown, never obeyed, by the terminal.
  if (n == 1 && json) {
    MIRVANE_TRY(text, core::service_command(thread, core::command_with_text("devices", "format", "json")));
    MIRVANE_TRY(listing, base::codec::parse_value(text));
    MIRVANE_TRY(pretty, base::codec::to_json(listing, base::codec::Style::indented));
    return base::visible_json(pretty);
  }
  if (n == 1 && (cmd == "devices" || cmd == "invite" || cmd == "requests"))
    return visible(core::service_command(thread, core::command_unit(cmd)));
  if (n == 2 && cmd == "accept")
    return visible(
        core::service_command(thread, core::command_with_text("accept", "query", words[1])));
  if (n == 2 && cmd == "pair") return pair_with_code(words[1]);
  if ((n == 3 || n == 4) && cmd == "send") return send_command(words, thread, cwd);
  if ((n == 3 || n == 4) && cmd == "fetch") return fetch_command(words, thread, cwd);
  // Any other shape: the whole usage is the error.
  return base::Error(kUsage);
}

}  // namespace

fs::path expand_local_path(const fs::path& cwd, std::string_view text) {
  fs::path p;
  if (text.size() > 1 && text.starts_with("~/"))
    p = home() / std::string(text.substr(2));
  else if (text == "~")
    p = home();
  else
    p = std::string(text);
  return p.is_absolute() ? p : cwd / p;
}

base::Result<std::string> remote_destination(std::optional<std::string_view> destination,
                                             std::string_view file_name) {
  std::string d(destination.value_or("~/Downloads/"));
  if (!d.starts_with("/") && !d.starts_with("~/") && d != "~")
    return base::make_error("a path on the other device starts with / or ~/ (got {})", d);
  const bool folder = d.ends_with('/') || d == "~" || d == "~/Downloads" || d == "~/Documents" ||
                      d == "~/Desktop";
  if (!folder) return d;
  while (d.ends_with('/')) d.pop_back();
  return d + "/" + std::string(file_name);
}

base::Result<std::string> pair_with_code(std::string_view code, const PairPolling& polling) {
  constexpr int kUnansweredChecks = 5;
  MIRVANE_TRY(text, core::service_command(std::nullopt, core::command_with_text("pair", "code", code)));
  MIRVANE_TRY(reply, base::codec::parse_value(text));
  auto text_of = [&reply](std::string_view key, std::string fallback) {
    const auto* v = reply.is_object() ? reply.find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : fallback;
  };
  const std::string name = text_of("name", "the other device");
  const std::string shown = text_of("code", "");
  const std::string public_key = text_of("public_key", "");
  print_out(fmt::format("Asked {} to connect. Accept it there; it shows the code {}\n", name, shown));
  const auto deadline = std::chrono::steady_clock::now() + polling.deadline;
  const auto check = core::command_with_text("pair_check", "public_key", public_key);
  // A busy service may miss a check now and then; the pairing goes on
  // until it stays out of reach for several checks in a row.
  int unanswered = 0;
  for (;;) {
    std::this_thread::sleep_for(polling.interval);
    auto answer = core::service_command(std::nullopt, check);
    if (!answer.ok()) {
      if (!core::control_unanswered(answer.error()) || ++unanswered >= kUnansweredChecks)
        return std::move(answer).error();
      continue;
    }
    unanswered = 0;
    if (*answer == "true") return fmt::format("\rConnected to {}: it can reach this machine now", name);
    if (std::chrono::steady_clock::now() >= deadline)
      return base::make_error("{} did not accept within 10 minutes", name);
  }
}

int devices_cli(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (base::is_help_option(a)) {
      print_out(std::string(kUsage) + "\n");
      return 0;
    }
  auto r = run(args);
  if (!r.ok()) {
    base::tell(r.error().full());
    return 1;
  }
  print_out(r.value() + "\n");
  return 0;
}

std::string devices_usage_text() {
  return kUsage;
}

}  // namespace mirvane::cli
