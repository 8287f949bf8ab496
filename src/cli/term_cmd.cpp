#include "cli/term_cmd.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/options.h"
#include "base/utf8.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/term_ops.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/pty_host/daemon_info.h"
#include "core/links/pty_host/mux_meta.h"
#include "core/model/terminal_model/workspace_store.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <system_error>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  mirvane term list [--device <name>] [--json]\n"
    "  mirvane term new [--page <name>] [--parent <page_id>] [--cwd <dir>] [--cmd <command>] [--device <name>] "
    "[--json]\n"
    "  mirvane term split [right|down] [--pane <id>] [--cwd <dir>] [--cmd <command>] [--device <name>] [--json]\n"
    "  mirvane term send <pane_id> <text...> [--no-enter] [--device <name>] [--json]\n"
    "  mirvane term read [pane_id] [--lines <n>] [--raw] [--device <name>] [--json]\n"
    "  mirvane term status [--pane <id>] [--kind working|waiting|done|error] [--title <title>] [--agent <name>] "
    "[--clear] [--device <name>] [<text...>]\n"
    "  mirvane term close [pane_id] [--device <name>] [--json]\n"
    "  mirvane term daemon [status|stop]";

using Words = std::vector<std::string>;

// The words of one subcommand: value options (the last one given wins; one
// standing last without a value is ignored), flags and the rest.
struct Parsed {
  std::optional<std::string> device;
  bool json = false;
  std::vector<std::pair<std::string, std::string>> values;  // option, value
  std::vector<std::string> flags;
  std::vector<std::string> rest;

  std::optional<std::string> value(std::string_view name) const {
    std::optional<std::string> v;
    for (const auto& [k, val] : values)
      if (k == name) v = val;
    return v;
  }
  bool flag(std::string_view name) const { return std::find(flags.begin(), flags.end(), name) != flags.end(); }
};

struct Grammar {
  std::vector<std::string_view> value_options;
  std::vector<std::string_view> flags;
};

// The options every subcommand reads, then the grammar's own.
enum Id { kAnyJson, kAnyDevice, kGrammarValue, kGrammarFlag };

Parsed parse(const Words& words, const Grammar& g) {
  std::vector<base::DeclaredOption> declared = {{kAnyJson, {"--json"}}, {kAnyDevice, {"--device"}, true}};
  for (auto name : g.value_options) declared.push_back({kGrammarValue, {name}, true});
  for (auto name : g.flags) declared.push_back({kGrammarFlag, {name}});
  const base::OptionGrammar grammar{declared, false, false, base::UnknownOption::positional, true};
  Parsed p;
  base::OptionReader reader(words, grammar);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) p.rest.push_back(std::move(item->word));
    else if (item->id == kAnyJson) p.json = true;
    else if (item->id == kAnyDevice) p.device = std::move(item->value);
    else if (item->id == kGrammarValue) p.values.emplace_back(std::move(item->word), std::move(*item->value));
    else p.flags.push_back(std::move(item->word));
  }
  return p;
}

base::Error unexpected(const std::string& word) {
  return base::Error(core::i18n_translate_fmt("unexpected argument `{word}`", {{"word", word}}));
}

codec::Value op(std::string_view name, codec::Value params) {
  codec::Value r = codec::Value::object();
  r.set(std::string(name), std::move(params));
  return r;
}

std::string state_text(const core::MuxMeta& m) {
  if (m.exited) return "exited";
  if (!m.status_kind) return m.status.value_or("running");
  if (!m.status) return *m.status_kind;
  return *m.status_kind + ": " + *m.status;
}

base::Status list(const Words& words) {
  for (const auto& w : words) {
    if (base::is_help_option(w)) {
      print_out(std::string(kUsage) + "\n");
      return base::ok_status();
    }
  }
  const Parsed p = parse(words, {});
  if (!p.rest.empty()) return unexpected(p.rest.front());
  MIRVANE_TRY(reply, core::term_ops_request(p.device, op("list", codec::Value::object())));
  std::vector<core::MuxMeta> sessions;
  if (const codec::Value* s = codec::member(reply, "sessions")) {
    auto read = codec::from_value<std::vector<core::MuxMeta>>(*s);
    if (read.ok()) sessions = std::move(read).value();
  }
  if (p.json) {
    codec::Value list = codec::Value::array();
    for (const auto& m : sessions) list.as_array().push_back(m.to_json_value());
    codec::Value out = codec::Value::object();
    out.set("sessions", std::move(list));
    return print_json(out);
  }
  if (sessions.empty()) {
    print_out(core::i18n_translate_owned("No active terminal sessions.") + "\n");
    return base::ok_status();
  }
  std::string out;
  for (const auto& m : sessions)
    out += m.id + "\t[" + state_text(m) + "]\t" + m.agent.value_or("-") + "\t" + m.title.value_or("Terminal") + "\t" +
           m.cwd.value_or("") + "\n";
  print_out(out);
  return base::ok_status();
}

base::Status reply_out(const codec::Value& reply, bool json) {
  if (json) return print_json(reply);
  return base::ok_status();
}

base::Status send(const Words& words) {
  const Parsed p = parse(words, {{}, {"--no-enter"}});
  if (p.rest.size() < 2)
    return base::Error(core::i18n_translate_owned("usage: mirvane term send <pane_id> <text...> [--no-enter]"));
  std::string text;
  for (size_t i = 1; i < p.rest.size(); ++i) {
    if (i > 1) text += ' ';
    text += p.rest[i];
  }
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(p.rest.front()));
  params.set("text", codec::Value(text));
  params.set("enter", codec::Value(!p.flag("--no-enter")));
  MIRVANE_TRY(reply, core::term_ops_request(p.device, op("send", std::move(params))));
  return reply_out(reply, p.json);
}


base::Status read(const Words& words) {
  std::optional<std::string> device, pane;
  bool json = false, raw = false;
  uint64_t lines = 80;
  const std::string lines_error = core::i18n_translate_owned("--lines expects a positive number");
  enum { kJson, kRaw, kDevice, kLines };
  static const auto& kOptions = *new std::vector<base::DeclaredOption>{
      {kJson, {"--json"}}, {kRaw, {"--raw"}}, {kDevice, {"--device"}, true}, {kLines, {"--lines", "-n"}, true}};
  static const base::OptionGrammar kGrammar{kOptions, false};
  base::OptionReader reader(words, kGrammar);
  while (auto item = reader.next()) {
    using Kind = base::OptionItem::Kind;
    if (item->kind == Kind::unknown_option || (item->kind == Kind::positional && pane)) return unexpected(item->word);
    if (item->kind == Kind::positional) pane = std::move(item->word);
    else if (item->kind == Kind::missing_value && item->id == kDevice) break;
    else if (item->kind == Kind::missing_value) return base::Error(lines_error);
    else if (item->id == kJson) json = true;
    else if (item->id == kRaw) raw = true;
    else if (item->id == kDevice) device = std::move(item->value);
    else {
      auto n = base::parse_u64_decimal(*item->value);
      if (!n) return base::Error(lines_error);
      lines = *n;
    }
  }
  auto id = pane_id_or_env(pane);
  if (!id) return base::Error(core::i18n_translate_owned("provide a <pane_id> or run inside a Mirvane terminal pane"));
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(*id));
  params.set("lines", codec::Value(lines));
  params.set("raw", codec::Value(raw));
  MIRVANE_TRY(reply, core::term_ops_request(device, op("read", std::move(params))));
  if (json) return print_json(reply);
  if (const codec::Value* text = codec::member(reply, "text"); text && text->is_string()) print_out(text->as_string() + "\n");
  return base::ok_status();
}

base::Status status(const Words& words) {
  const Parsed p = parse(words, {{"--pane", "--kind", "--title", "--agent"}, {"--clear"}});
  auto id = pane_id_or_env(p.value("--pane"));
  if (!id) return base::Error(core::i18n_translate_owned("provide --pane <id> or run inside a Mirvane terminal pane"));
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(*id));
  if (p.flag("--clear")) {
    params.set("status", codec::Value(""));
    params.set("kind", codec::Value(""));
  } else {
    if (!p.rest.empty()) {
      std::string text;
      for (size_t i = 0; i < p.rest.size(); ++i) text += (i ? " " : "") + p.rest[i];
      params.set("status", codec::Value(text));
    }
    if (auto kind = p.value("--kind")) params.set("kind", codec::Value(*kind));
  }
  if (auto title = p.value("--title")) params.set("title", codec::Value(*title));
  if (auto agent = p.value("--agent")) params.set("agent", codec::Value(*agent));
  MIRVANE_TRY(reply, core::term_ops_request(p.device, op("set_status", std::move(params))));
  return reply_out(reply, p.json);
}

// The layout steps of new, split and close: the read, the change and the
// write in one transaction of the app database, so a desktop or another
// command saving meanwhile loses nothing. With a device the change is made
// on a loaded copy and dropped. A failed save is said on standard error;
// the command goes on.
void change_layout(bool save, const std::function<bool(core::TerminalWorkspaceStore&)>& change) {
  if (!save) {
    core::TerminalWorkspaceStore copy = core::TerminalWorkspaceStore::load();
    change(copy);
    return;
  }
  if (auto st = core::TerminalWorkspaceStore::update(change); !st.ok())
    base::tell(core::i18n_translate_fmt("warning: {error}", {{"error", st.error().full()}}));
}

// `--cmd` and its synonym `--command`: the last one given.
std::optional<std::string> command_value(const Parsed& p) {
  std::optional<std::string> v;
  for (const auto& [k, val] : p.values)
    if (k == "--cmd" || k == "--command") v = val;
  return v;
}

codec::Value text_or_null(const std::optional<std::string>& s) { return s ? codec::Value(*s) : codec::Value(); }

std::optional<std::filesystem::path> folder(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::filesystem::path(*s);
}

// `--cwd` as the service is to take it: a relative folder of this computer
// is the caller's, so it is resolved here against the current folder (the
// service's own is another); an absolute one, "~…", and any folder of
// another device go as they are.
base::Result<std::optional<std::string>> cwd_value(const Parsed& p) {
  auto cwd = p.value("--cwd");
  if (!cwd || p.device || cwd->empty() || cwd->front() == '~' || std::filesystem::path(*cwd).is_absolute())
    return cwd;
  std::error_code ec;
  const std::filesystem::path joined = std::filesystem::absolute(std::filesystem::path(*cwd), ec);
  if (ec) return base::Error(ec.message());
  std::filesystem::path normal = joined.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return std::optional<std::string>(normal.string());
}

base::Status attach(const std::optional<std::string>& device, const std::string& pane_id,
                    const std::optional<std::string>& cwd, const std::optional<std::string>& command) {
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(pane_id));
  params.set("cwd", text_or_null(cwd));
  params.set("cols", codec::Value(uint64_t{100}));
  params.set("rows", codec::Value(uint64_t{30}));
  params.set("command", text_or_null(command));
  MIRVANE_TRY(reply, core::term_ops_request(device, op("attach", std::move(params))));
  (void)reply;
  return base::ok_status();
}

// Takes a killed pane out of the local layout: out of the first tab whose
// tree holds it; a tab left without any pane goes, and its page is
// normalized (a page without tabs gets a fresh one).
void forget_pane(const std::string& pane_id) {
  change_layout(true, [&](core::TerminalWorkspaceStore& store) {
    for (auto& page : store.workspace_mut().pages) {
      for (size_t i = 0; i < page.tabs.size(); ++i) {
        if (!page.tabs[i].root.contains_leaf(pane_id)) continue;
        if (!page.tabs[i].close_pane(pane_id)) {
          page.tabs.erase(page.tabs.begin() + static_cast<std::ptrdiff_t>(i));
          page.normalize();
        }
        return true;
      }
    }
    return false;
  });
}

base::Status new_page(const Words& words) {
  const Parsed p = parse(words, {{"--page", "--parent", "--cwd", "--cmd", "--command"}, {}});
  if (!p.rest.empty()) return unexpected(p.rest.front());
  MIRVANE_TRY(cwd, cwd_value(p));
  std::string page_id, tab_id, pane_id;
  std::optional<std::string> failure;
  change_layout(!p.device, [&](core::TerminalWorkspaceStore& store) {
    auto& ws = store.workspace_mut();
    page_id = ws.add_page(p.value("--page"), folder(cwd));
    core::TerminalPage* page = ws.page(page_id);
    if (!page) {
      failure = core::i18n_translate_owned("failed to create page");
      return false;
    }
    if (page->active_tab >= page->tabs.size()) {
      failure = core::i18n_translate_owned("page has no tab");
      return false;
    }
    const core::TerminalTab& tab = page->tabs[page->active_tab];
    tab_id = tab.id;
    pane_id = tab.focused_pane;
    return true;
  });
  if (failure) return base::Error(*failure);
  if (auto attached = attach(p.device, pane_id, cwd, command_value(p)); !attached.ok()) {
    // No page is left behind for a terminal that did not start.
    change_layout(!p.device, [&](core::TerminalWorkspaceStore& store) {
      return !store.workspace_mut().remove_page(page_id).empty();
    });
    return attached;
  }
  if (p.json) {
    codec::Value out = codec::Value::object();
    out.set("page_id", codec::Value(page_id));
    out.set("tab_id", codec::Value(tab_id));
    out.set("pane_id", codec::Value(pane_id));
    return print_json(out);
  }
  print_out(pane_id + "\n");
  return base::ok_status();
}

base::Status split(const Words& words) {
  const Parsed p = parse(words, {{"--pane", "--cwd", "--cmd", "--command"}, {}});
  core::SplitAxis axis = core::SplitAxis::horizontal;
  for (const auto& w : p.rest) {
    if (w == "right" || w == "h" || w == "horizontal") axis = core::SplitAxis::horizontal;
    else if (w == "down" || w == "v" || w == "vertical") axis = core::SplitAxis::vertical;
    else return unexpected(w);
  }
  const auto target = pane_id_or_env(p.value("--pane"));
  MIRVANE_TRY(cwd, cwd_value(p));
  std::optional<std::string> fresh;
  change_layout(!p.device, [&](core::TerminalWorkspaceStore& store) {
    auto& ws = store.workspace_mut();
    ws.ensure_active_page(folder(cwd));
    auto fallback = [&](const core::TerminalPage& page) { return cwd ? folder(cwd) : page.cwd; };
    if (!target) {
      core::TerminalPage* page = ws.active_page_mut();
      if (page && page->active_tab < page->tabs.size())
        fresh = page->tabs[page->active_tab].split_focused_pane(axis, fallback(*page));
      return fresh.has_value();
    }
    for (auto& page : ws.pages) {
      for (auto& tab : page.tabs) {
        if (!tab.root.contains_leaf(*target)) continue;
        fresh = tab.split_pane(*target, axis, fallback(page));
        return fresh.has_value();
      }
    }
    return false;
  });
  if (!fresh) return base::Error(core::i18n_translate_owned("could not find target pane to split"));
  if (auto attached = attach(p.device, *fresh, cwd, command_value(p)); !attached.ok()) {
    // Nor a pane.
    if (!p.device) forget_pane(*fresh);
    return attached;
  }
  if (p.json) {
    codec::Value out = codec::Value::object();
    out.set("pane_id", codec::Value(*fresh));
    return print_json(out);
  }
  print_out(*fresh + "\n");
  return base::ok_status();
}

base::Status close(const Words& words) {
  std::optional<std::string> device, pane;
  bool json = false;
  enum { kJson, kDevice };
  static const auto& kOptions =
      *new std::vector<base::DeclaredOption>{{kJson, {"--json"}}, {kDevice, {"--device"}, true}};
  static const base::OptionGrammar kGrammar{kOptions, false, false, base::UnknownOption::error, true};
  base::OptionReader reader(words, kGrammar);
  while (auto item = reader.next()) {
    using Kind = base::OptionItem::Kind;
    if (item->kind == Kind::unknown_option || (item->kind == Kind::positional && pane)) return unexpected(item->word);
    if (item->kind == Kind::positional) pane = std::move(item->word);
    else if (item->id == kJson) json = true;
    else device = std::move(item->value);
  }
  auto id = pane_id_or_env(pane);
  if (!id) return base::Error(core::i18n_translate_owned("provide a <pane_id> or run inside a Mirvane terminal pane"));
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(*id));
  MIRVANE_TRY(reply, core::term_ops_request(device, op("kill", std::move(params))));
  if (!device) forget_pane(*id);
  return reply_out(reply, json);
}

base::Status daemon(const Words& words) {
  const std::string action = words.empty() ? "status" : words.front();
  if (action == "status") {
    if (auto info = core::pty_daemon_info_load()) {
      print_out(fmt::format("pty-daemon running (pid {}, port {}, protocol {}, v{})\n", info->pid, info->port,
                            info->protocol, info->version));
    } else {
      print_out("pty-daemon is not running.\n");
    }
    return base::ok_status();
  }
  if (action == "stop") {
    // Only a process that runs this very program is signalled: a record
    // left behind may name a pid now used by something else.
    auto info = core::pty_daemon_info_load();
    if (!info || !platform::is_running_executable(static_cast<pid_t>(info->pid))) {
      print_out("pty-daemon is not running.\n");
      return base::ok_status();
    }
    if (!platform::signal_process(static_cast<pid_t>(info->pid), SIGTERM))
      return base::Error(core::i18n_translate_fmt("could not stop pty-daemon (pid {pid})",
                                                  {{"pid", std::to_string(info->pid)}}));
    print_out(fmt::format("pty-daemon stopped (pid {}).\n", info->pid));
    return base::ok_status();
  }
  return base::Error(core::i18n_translate_fmt("unknown daemon action `{action}`", {{"action", action}}) + "\n\n" +
                     std::string(kUsage));
}

}  // namespace

std::optional<std::string> pane_id_or_env(const std::optional<std::string>& explicit_id) {
  if (explicit_id) return explicit_id;
  auto env = platform::get_env("MIRVANE_PANE_ID");
  if (!env || !base::is_valid_utf8(*env)) return std::nullopt;
  std::string trimmed(base::trim_unicode_space(*env));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

base::Status term_cli_main(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "list";
  const Words words = args.size() > 2 ? Words(args.begin() + 2, args.end()) : Words{};
  if (sub == "help" || base::is_help_option(sub)) {
    print_out(std::string(kUsage) + "\n");
    return base::ok_status();
  }
  if (sub == "list" || sub == "ls") return list(words);
  if (sub == "send") return send(words);
  if (sub == "read") return read(words);
  if (sub == "status") return status(words);
  if (sub == "close" || sub == "kill") return close(words);
  if (sub == "daemon") return daemon(words);
  if (sub == "new") return new_page(words);
  if (sub == "split") return split(words);
  return base::Error(core::i18n_translate_fmt("unknown term command `{sub}`", {{"sub", sub}}) + "\n\n" +
                     std::string(kUsage));
}

std::string term_usage_text() {
  return std::string(kUsage);
}

}  // namespace mirvane::cli
