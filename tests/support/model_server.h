// Test support: the scripted model server of the shared tools, started on
// loopback for one test. It ends when we close its standard input (or die).
#pragma once

#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirvane::testing {

class ModelServer {
 public:
  explicit ModelServer(const std::filesystem::path& script) {
    platform::ProcessSetup setup;
    setup.argv = {"python3", (dir() / "model_server.py").string(), "--script", script.string(),
                 "--quiet"};
    setup.die_with_parent = true;
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::pipe, platform::StdioMode::pipe, platform::StdioMode::null});
    if (!child.ok()) throw std::runtime_error("cannot start the model server");
    child_ = *child;
    std::string line;
    char c;
    while (::read(child_.stdout_fd, &c, 1) == 1 && c != '\n') line += c;
    auto at = line.find("\"url\": \"");
    if (at == std::string::npos) throw std::runtime_error("model server said: " + line);
    url_ = line.substr(at + 8, line.find('"', at + 8) - at - 8);
  }
  ~ModelServer() {
    ::close(child_.stdin_fd);
    ::close(child_.stdout_fd);
    platform::signal_process(child_.pid, SIGKILL);
    (void)platform::wait_child(child_.pid);
  }
  const std::string& url() const { return url_; }

  static std::filesystem::path dir() {
    return std::filesystem::path(MIRVANE_SOURCE_DIR).parent_path() / "shared/tools/model-server";
  }

 private:
  platform::PipedChild child_;
  std::string url_;
};

}  // namespace mirvane::testing
