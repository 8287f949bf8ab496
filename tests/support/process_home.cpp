// Every test program runs with an app home of its own: without this, a test
// that reads or changes the app's state in its own process (the device's
// name, the paired devices, the app database) would use the app home of the
// user running the tests, and tests running at the same time or one after
// another would see each other's changes there. A test that needs its own
// home sets MIRVANE_HOME itself (TempHome); the services and agent daemons a
// test starts are given theirs.
//
// Compiled into each test program (an interface source of
// mirvane_test_support), so it is there without any test naming it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class ProcessHome {
 public:
  ProcessHome() : owner_(::getpid()) {
    // A home the caller chose (a test driver, a script) is kept.
    if (const char* given = std::getenv("MIRVANE_HOME"); given && *given) return;
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "mirvane-test-home-XXXXXX").string();
    if (ec || !::mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    ::setenv("MIRVANE_HOME", dir_.c_str(), 1);
  }
  ~ProcessHome() {
    // Only the process that made it removes it: a forked child that exits
    // through exit() must not take the folder from under its parent.
    if (dir_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ProcessHome(const ProcessHome&) = delete;
  ProcessHome& operator=(const ProcessHome&) = delete;

 private:
  pid_t owner_;
  std::string dir_;
};

ProcessHome process_home;

}  // namespace
