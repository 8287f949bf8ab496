/*
 * Turns a word list into a ThreadCliArgs and builds the errors that go with it. Each option has an
 * id: zero and up picks a string field through kSlots, below zero is a flag with its own branch.
 * The reader walks the words once, and the first bad word or help option ends the parse. Option
 * errors and blank-text errors pass through with_usage, which picks the usage from the command and
 * the first positional.
 */
#include "cli/thread_cli_args.h"

#include "base/utf8.h"
#include "cli/cli_options.h"
#include "cli/command_usage.h"
#include "core/model/i18n/i18n.h"

#include <array>
#include <string_view>

namespace mirvane::cli {

namespace {

using Slot = std::optional<std::string> ThreadCliArgs::*;

// The value options are numbered by their place in kSlots; the flags below zero.
enum Flag { kWait = -1, kJson = -2, kAll = -3, kHelp = -4 };

// Indexed by the ids in kOptions, so the two change together: -m has id 4, and kSlots[4] is the
// model field.
constexpr std::array<Slot, 8> kSlots = {
    &ThreadCliArgs::device, &ThreadCliArgs::project, &ThreadCliArgs::workspace, &ThreadCliArgs::agent,
    &ThreadCliArgs::model,  &ThreadCliArgs::effort,  &ThreadCliArgs::access,    &ThreadCliArgs::title,
};

// The fifth item is the name used in errors, so a bare -d is reported as --device.
const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {0, {"-d", "--device"}, true, false, "--device"},
    {1, {"-p", "--project"}, true, false, "--project"},
    {2, {"--workspace"}, true},
    {3, {"--agent"}, true},
    {4, {"-m", "--model"}, true, false, "--model"},
    {5, {"--effort"}, true},
    {6, {"--access"}, true},
    {7, {"--title"}, true},
    {kWait, {"-w", "--wait"}},
    {kJson, {"--json"}},
    {kAll, {"-a", "--all"}},
    {kHelp, {"-h", "--help"}, false, false, {}, true},
};

// A lone dash and other single-dash words are text ("-5" as a prompt).
const base::OptionGrammar kGrammar{kOptions, true, false, base::UnknownOption::error, false,
                                   base::double_dashed_word};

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
  // Starts at 1 because word 0 is the command, already taken.
  base::OptionReader reader(words, kGrammar, 1);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      args.positionals.push_back(std::move(item->word));
    } else if (item->is_error()) {
      // Only positionals read so far shape the usage: `thread configure --bogus` gets that of
      // `thread configure`.
      return with_usage(args, option_error_text(*item, "unknown option {word}"));
    } else if (item->id >= 0) {
      // A repeated option overwrites, so the last one wins.
      args.*(kSlots[static_cast<size_t>(item->id)]) = std::move(item->value);
    } else if (item->id == kWait) {
      args.wait = true;
    } else if (item->id == kJson) {
      args.json = true;
    } else if (item->id == kAll) {
      args.all = true;
    } else {
      // Only kHelp is left here; it ends the parse before later words are checked.
      return base::Error(command_usage(words));
    }
  }
  return args;
}

base::Result<std::string> join_required_text(const ThreadCliArgs& args,
                                             const std::vector<std::string>& words,
                                             std::string_view what) {
  std::string text = joined(words);
  // Trimming serves the blank test alone; the caller gets the text with its spaces.
  if (base::trim_unicode_space(text).empty())
    return with_usage(args, core::i18n_translate_fmt("give {what}", {{"what", what}}));
  return text;
}

}  // namespace mirvane::cli
