// Test support: a child process of the test that is killed, with every
// process below it, and reaped when it goes (or at end()).
#pragma once

#include "platform/process.h"
#include "platform/process_tree.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

struct KilledChild {
  pid_t pid = -1;
  // Standard input and output go nowhere; standard error where `err` says.
  KilledChild(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env,
              platform::StdioMode err = platform::StdioMode::null) {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    setup.env = std::move(env);
    auto c = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null, err});
    EXPECT_TRUE(c.ok());
    if (c.ok()) pid = c->pid;
  }
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;
  ~KilledChild() { end(); }
  void end() {
    if (pid <= 0) return;
    for (pid_t d : platform::process_descendants(pid)) ::kill(d, SIGKILL);
    ::kill(pid, SIGKILL);
    (void)platform::wait_child(pid);
    pid = -1;
  }
};

}  // namespace mirvane::testing
