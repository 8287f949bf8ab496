#include "cli/thread_cli_args.h"

#include "base/utf8.h"
#include "cli/command_usage.h"
#include "core/model/i18n/i18n.h"

#include <array>
#include <string_view>

namespace mirvane::cli {

namespace {

using Slot = std::optional<std::string> ThreadCliArgs::*;

struct ValueOption {
  std::string_view short_name;  // empty when it has none
  std::string_view long_name;
  Slot slot;
};

constexpr std::array<ValueOption, 8> kValueOptions = {{
    {"-d", "--device", &ThreadCliArgs::device},
    {"-p", "--project", &ThreadCliArgs::project},
    {"", "--workspace", &ThreadCliArgs::workspace},
    {"", "--agent", &ThreadCliArgs::agent},
    {"-m", "--model", &ThreadCliArgs::model},
    {"", "--effort", &ThreadCliArgs::effort},
    {"", "--access", &ThreadCliArgs::access},
    {"", "--title", &ThreadCliArgs::title},
}};

std::string joined(const std::vector<std::string>& words, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

base::Error with_usage(const ThreadCliArgs& args, std::string message) {
  std::string_view sub;
  if (!args.positionals.empty()) sub = args.positionals.front();
  return usage_error(args.command, sub, std::move(message));
}

base::Result<ThreadCliArgs> parse_thread_cli_args(const std::vector<std::string>& words) {
  ThreadCliArgs args;
  if (words.empty()) return base::Error(command_usage("run"));
  args.command = words.front();
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      args.positionals.insert(args.positionals.end(), words.begin() + static_cast<long>(i) + 1,
                              words.end());
      break;
    }
    const ValueOption* option = nullptr;
    for (const auto& o : kValueOptions)
      if (w == o.long_name || (!o.short_name.empty() && w == o.short_name)) option = &o;
    if (option) {
      if (i + 1 >= words.size())
        return with_usage(args, core::i18n_translate_fmt("{option} needs a value",
                                                         {{"option", option->long_name}}));
      args.*(option->slot) = words[++i];
    } else if (w == "-w" || w == "--wait") {
      args.wait = true;
    } else if (w == "--json") {
      args.json = true;
    } else if (w == "-a" || w == "--all") {
      args.all = true;
    } else if (w == "-h" || w == "--help") {
      return base::Error(command_usage(words));
    } else if (w.starts_with("--")) {
      return with_usage(args, core::i18n_translate_fmt("unknown option {word}", {{"word", w}}));
    } else {
      args.positionals.push_back(w);
    }
  }
  return args;
}

base::Result<std::string> join_required_text(const ThreadCliArgs& args,
                                             const std::vector<std::string>& words,
                                             std::string_view what) {
  std::string text = joined(words);
  if (base::trim_unicode_space(text).empty())
    return with_usage(args, core::i18n_translate_fmt("give {what}", {{"what", what}}));
  return text;
}

}  // namespace mirvane::cli
