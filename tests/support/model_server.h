// Test support: the scripted model server of the shared tools, started on
// loopback for one test. It ends when we close its standard input (or die).
#pragma once

#include "eventually.h"
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <stdexcept>
#include <string>

namespace mirvane::testing {

class ModelServer {
 public:
  explicit ModelServer(const std::filesystem::path& script) {
    platform::ProcessSetup setup;
    log_ = script.parent_path() / (script.stem().string() + "-requests.jsonl");
    setup.argv = {"python3", (dir() / "model_server.py").string(), "--script", script.string(),
                 "--log", log_.string(), "--quiet"};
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

  // Every request so far, one JSON line each, as the server logs them.
  std::string requests() const {
    std::ifstream f(log_);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Waits until a logged request holds `text` (the prompt of a turn the
  // agent sent on): the model is now answering that turn.
  bool wait_for_request(std::string_view text,
                        std::chrono::steady_clock::duration limit = std::chrono::seconds(90)) const {
    return eventually([&] { return requests().find(text) != std::string::npos; }, limit);
  }

  // Beside the checkout, or beside the folder of worktrees that holds it;
  // MIRVANE_MODEL_SERVER_DIR names it for a checkout that lives elsewhere.
  static std::filesystem::path dir() {
    if (const char* d = std::getenv("MIRVANE_MODEL_SERVER_DIR"); d && *d) return d;
    std::filesystem::path at = std::filesystem::path(MIRVANE_SOURCE_DIR).parent_path();
    for (auto up = at; up.has_relative_path(); up = up.parent_path())
      if (std::filesystem::exists(up / "shared/tools/model-server/model_server.py"))
        return up / "shared/tools/model-server";
    return at / "shared/tools/model-server";
  }

 private:
  platform::PipedChild child_;
  std::string url_;
  std::filesystem::path log_;
};

}  // namespace mirvane::testing
