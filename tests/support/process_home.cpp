// Every test program runs with homes of its own: without this, a test that
// reads or changes the app's state in its own process (the device's name,
// the paired devices, the app database) would use the app home of the user
// running the tests, and tests running at the same time or one after
// another would see each other's changes there. A test that needs its own
// home sets MIRVANE_HOME itself (TempHome); the services and agent daemons a
// test starts are given theirs.
//
// The same holds for the user's own home: what the agents, their fake
// stand-ins and the sandboxes keep there (~/.claude.json, ~/.codex, the
// XDG folders) and what a login shell reads. So the program gets a private
// HOME as well, with the XDG folders and the agents' home variables left to
// default below it, and no login shell unless a test asks for one. A test
// program started by another test (which hands it the HOME it chose) keeps
// what it is given: MIRVANE_TEST_OWN_HOME marks a HOME already private.
//
// Compiled into each test program and benchmark (an interface source of
// mirvane_test_support), so it is there without any test naming it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A fresh private folder in the system's temporary folder; empty on failure.
std::string private_folder(const char* name) {
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / name).string();
  if (ec || !::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

class ProcessHome {
 public:
  ProcessHome() : owner_(::getpid()) {
    // A home the caller chose (a test driver, a script) is kept.
    if (const char* given = std::getenv("MIRVANE_HOME"); !given || !*given) {
      app_ = private_folder("mirvane-test-home-XXXXXX");
      if (!app_.empty()) ::setenv("MIRVANE_HOME", app_.c_str(), 1);
    }
    if (const char* own = std::getenv("MIRVANE_TEST_OWN_HOME"); own && *own) return;
    user_ = private_folder("mirvane-test-user-XXXXXX");
    if (user_.empty()) return;
    ::setenv("HOME", user_.c_str(), 1);
    ::setenv("MIRVANE_TEST_OWN_HOME", "1", 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "ZORBEL_HOME"})
      ::unsetenv(name);
    ::setenv("ZORBEL_NO_LOGIN_SHELL", "1", 0);
  }
  ~ProcessHome() {
    // Only the process that made them removes them: a forked child that
    // exits through exit() must not take the folders from under its parent.
    if (::getpid() != owner_) return;
    for (const auto& dir : {app_, user_}) {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  }
  ProcessHome(const ProcessHome&) = delete;
  ProcessHome& operator=(const ProcessHome&) = delete;

 private:
  pid_t owner_;
  std::string app_, user_;
};

// Made before the other static objects of the program, which may read HOME.
__attribute__((init_priority(101))) ProcessHome process_home;

}  // namespace
