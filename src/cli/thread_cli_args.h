// The command line of the thread, workspace and project commands: options
// anywhere after the command word, value options taking the next word
// whatever it is, "--" ending the options.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::cli {

struct ThreadCliArgs {
  std::string command;
  std::vector<std::string> positionals;
  std::optional<std::string> device;
  std::optional<std::string> project;
  std::optional<std::string> workspace;
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access;
  std::optional<std::string> title;
  bool wait = false;
  bool json = false;
  bool all = false;

  bool operator==(const ThreadCliArgs&) const = default;
};

// Reads the words, the command word first. Fails with "<--option> needs a
// value", or "unknown option <word>" and the command's usage, or (for
// -h/--help) the command's usage alone.
base::Result<ThreadCliArgs> parse_thread_cli_args(const std::vector<std::string>& words);

// "<message>\n<usage of the command and subcommand args name>".
base::Error with_usage(const ThreadCliArgs& args, std::string message);

// The words joined by single blanks, untrimmed; "give <what>" and the usage
// of the command when that is blank.
base::Result<std::string> join_required_text(const ThreadCliArgs& args,
                                             const std::vector<std::string>& words,
                                             std::string_view what);

}  // namespace mirvane::cli
