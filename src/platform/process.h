// Starting and waiting for child processes.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace mirvane::platform {

struct ProcessSpec {
  // The program (looked up on PATH when it has no slash) and its arguments;
  // argv[0] is the program itself.
  std::vector<std::string> argv;
  std::optional<std::filesystem::path> cwd;
  // Variables to set (a value) or remove (nullopt) on top of the inherited
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  // Put the child in a process group of its own, so the whole tree can be
  // stopped together.
  bool new_process_group = false;
  // Kill the child when this process dies.
  bool die_with_parent = false;
};

struct ExitStatus {
  // The exit code, or 128 + the signal number for a child killed by one.
  int code = 0;
  std::optional<int> signal;
};

// Runs a program with the standard streams inherited and waits for it.
// A wait interrupted by a signal is retried.
base::Result<ExitStatus> run_inherit(const ProcessSpec& spec);

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs a program with `input` on its standard input, collecting its
// standard output and error. With a timeout, a child still running when it
// expires is killed (its whole process group when it has one) and
// `timed_out` is set.
base::Result<Captured> run_capture(const ProcessSpec& spec, std::string_view input = {},
                                   std::optional<std::chrono::milliseconds> timeout = {});

// The path of the running executable.
base::Result<std::filesystem::path> current_executable();

// Detaches from the controlling terminal: a new session, the standard
// streams pointed at /dev/null.
void detach_from_terminal();

// Environment of this process.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

}  // namespace mirvane::platform
