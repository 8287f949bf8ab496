#include "cli/fs_command.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/options.h"
#include "base/utf8.h"
#include "cli/cli_output.h"
#include "core/links/control_socket/control_client.h"
#include "device_cli/fs_ops_call.h"

#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  mirvane fs ls [path] [--all] [--device <name>] [--json]\n"
    "  mirvane fs stat <path> [--device <name>] [--json]\n"
    "  mirvane fs read <path> [--offset <line>] [--limit <lines>] [--device <name>] [--json]\n"
    "  mirvane fs write <path> (--content <text> | --stdin) [--append] [--device <name>] [--json]\n"
    "  mirvane fs edit <path> --old <text> --new <text> [--all] [--device <name>] [--json]\n"
    "  mirvane fs search <pattern> [path] [--regex] [--ignore-case] [--limit <n>] [--device "
    "<name>] [--json]\n"
    "  mirvane fs mkdir <path> [--device <name>] [--json]\n"
    "  mirvane fs rm <path> [--recursive] [--device <name>] [--json]";

struct FsOptions {
  std::optional<std::string> device;
  bool json = false, all = false, recursive = false, ignore_case = false, regex = false,
       stdin_ = false, append = false;
  std::optional<uint64_t> offset, limit;
  std::optional<std::string> content, old_text, new_text;
  std::vector<std::string> positionals;
  bool help = false;
};

enum Id { kHelp, kJson, kAll, kRecursive, kIgnoreCase, kRegex, kStdin, kAppend, kDevice, kOffset, kLimit, kContent,
          kOld, kNew };

const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {kHelp, {"-h", "--help"}, false, false, {}, true},
    {kJson, {"--json"}},
    {kAll, {"--all", "-a"}},
    {kRecursive, {"--recursive", "-r"}},
    {kIgnoreCase, {"--ignore-case", "-i"}},
    {kRegex, {"--regex"}},
    {kStdin, {"--stdin"}},
    {kAppend, {"--append"}},
    {kDevice, {"--device", "-d"}, true, true, "--device"},
    {kOffset, {"--offset"}, true, true},
    {kLimit, {"--limit"}, true, true},
    {kContent, {"--content"}, true, true},
    {kOld, {"--old"}, true, true},
    {kNew, {"--new"}, true, true},
};

const base::OptionGrammar kGrammar{kOptions};

base::Result<FsOptions> parse(const std::vector<std::string>& args) {
  FsOptions o;
  bool FsOptions::*const flags[] = {nullptr,       &FsOptions::json,   &FsOptions::all,    &FsOptions::recursive,
                                    &FsOptions::ignore_case, &FsOptions::regex, &FsOptions::stdin_,
                                    &FsOptions::append};
  base::OptionReader reader(args, kGrammar, 2);
  while (auto item = reader.next()) {
    switch (item->kind) {
      case base::OptionItem::Kind::positional:
        o.positionals.push_back(std::move(item->word));
        continue;
      case base::OptionItem::Kind::unknown_option:
        return base::make_error("unknown flag `{}`\n\n{}", item->word, kUsage);
      case base::OptionItem::Kind::missing_value:
        return base::make_error("{} needs a value", item->name);
      case base::OptionItem::Kind::option:
        break;
    }
    std::string& value = item->value ? *item->value : item->word;
    switch (item->id) {
      case kHelp:
        o.help = true;
        return o;
      case kDevice:
        o.device = std::move(value);
        break;
      case kOffset:
      case kLimit: {
        MIRVANE_TRY(n, base::parse_unsigned_worded(value));
        (item->id == kOffset ? o.offset : o.limit) = n;
        break;
      }
      case kContent:
        o.content = std::move(value);
        break;
      case kOld:
        o.old_text = std::move(value);
        break;
      case kNew:
        o.new_text = std::move(value);
        break;
      default:
        o.*(flags[item->id]) = true;
    }
  }
  return o;
}

codec::Value count_or_null(const std::optional<uint64_t>& n) {
  return n ? codec::Value(*n) : codec::Value();
}

base::Result<codec::Value> request_params(const std::string& sub, FsOptions& o) {
  const auto& pos = o.positionals;
  codec::Value params = codec::Value::object();
  auto first = [&]() -> base::Result<std::string> {
    if (pos.empty()) return base::make_error("path is required");
    return pos[0];
  };
  if (sub == "ls" || sub == "list") {
    params.set("path", pos.empty() ? codec::Value() : codec::Value(pos[0]));
    params.set("all", o.all);
  } else if (sub == "stat" || sub == "mkdir") {
    MIRVANE_TRY(path, first());
    params.set("path", path);
  } else if (sub == "read") {
    MIRVANE_TRY(path, first());
    params.set("path", path);
    params.set("offset", count_or_null(o.offset));
    params.set("limit", count_or_null(o.limit));
  } else if (sub == "write") {
    MIRVANE_TRY(path, first());
    std::string content;
    if (o.stdin_) {
      content.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      if (!base::is_valid_utf8(content)) return base::make_error("stream did not contain valid UTF-8");
    } else if (o.content) {
      content = *o.content;
    } else {
      return base::make_error("--content or --stdin is required");
    }
    params.set("path", path);
    params.set("content", std::move(content));
    params.set("append", o.append);
  } else if (sub == "edit") {
    MIRVANE_TRY(path, first());
    if (!o.old_text) return base::make_error("--old is required");
    if (!o.new_text) return base::make_error("--new is required");
    params.set("path", path);
    params.set("old", *o.old_text);
    params.set("new", *o.new_text);
    params.set("all", o.all);
  } else if (sub == "search" || sub == "grep") {
    if (pos.empty()) return base::make_error("pattern is required");
    params.set("pattern", pos[0]);
    params.set("path", pos.size() > 1 ? codec::Value(pos[1]) : codec::Value());
    params.set("regex", o.regex);
    params.set("ignore_case", o.ignore_case);
    params.set("limit", count_or_null(o.limit));
  } else {
    MIRVANE_TRY(path, first());
    params.set("path", path);
    params.set("recursive", o.recursive);
  }
  return params;
}

bool known_subcommand(const std::string& s) {
  for (const char* k : {"ls", "list", "stat", "read", "write", "edit", "search", "grep", "mkdir",
                        "rm", "remove"})
    if (s == k) return true;
  return false;
}

std::string text_of(const codec::Value* v) {
  return v && v->is_string() ? v->as_string() : std::string();
}

std::string human_output(const std::string& sub, const codec::Value& r) {
  std::string out;
  if (sub == "ls" || sub == "list") {
    const auto* entries = r.find("entries");
    if (!entries || !entries->is_array()) return out;
    for (const auto& e : entries->as_array()) {
      const std::string kind = text_of(e.find("kind"));
      out += text_of(e.find("name"));
      if (kind == "dir" || kind == "symlink_dir") out += '/';
      out += '\n';
    }
    return out;
  }
  if (sub == "read") {
    out = text_of(r.find("content"));
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
  }
  if (sub == "search" || sub == "grep") {
    const auto* matches = r.find("matches");
    if (!matches || !matches->is_array()) return out;
    for (const auto& m : matches->as_array()) {
      const auto* line = m.find("line");
      const uint64_t n = line && line->is_u64() ? line->as_u64() : 0;
      out += fmt::format("{}:{}: {}\n", text_of(m.find("path")), n, text_of(m.find("text")));
    }
    return out;
  }
  return pretty_json(r) + "\n";
}

}  // namespace

base::Status run_fs_command(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] == "help" || base::is_help_option(args[1])) {
    print_out(std::string(kUsage) + "\n");
    return base::ok_status();
  }
  MIRVANE_TRY(o, parse(args));
  if (o.help) {
    print_out(std::string(kUsage) + "\n");
    return base::ok_status();
  }
  const std::string& sub = args[1];
  if (!known_subcommand(sub)) return base::make_error("unknown fs subcommand `{}`\n\n{}", sub, kUsage);
  const std::optional<uint64_t> thread = core::caller_thread();
  MIRVANE_TRY(params, request_params(sub, o));
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error(ec.message()).context("no current folder");
  MIRVANE_TRY(result, core::fs_ops_call(o.device, sub, std::move(params), thread, cwd));
  print_out(o.json ? pretty_json(result) + "\n" : human_output(sub, result));
  return base::ok_status();
}

int fs_command_main(const std::vector<std::string>& args) {
  auto r = run_fs_command(args);
  if (r.ok()) return 0;
  base::tell(r.error().full());
  return 1;
}

std::string fs_usage_text() {
  return kUsage;
}

}  // namespace mirvane::cli
