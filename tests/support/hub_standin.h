// Test support: the stand-in hub (tests/support/standins/hub_standin.py) as
// a child process for one test. `scenario` sets what the hub accepts,
// `command` sends it a command line, `records` reads back what it saw. The
// test target defines MIRVANE_SOURCE_DIR.
#pragma once

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::testing {

class HubStandIn {
 public:
  HubStandIn(const std::filesystem::path& dir, const std::string& scenario)
      : scenario_(dir / "hub-scenario.json"), log_(dir / "hub-log.jsonl") {
    std::filesystem::create_directories(dir);
    set_scenario(scenario);
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3",
                  std::string(MIRVANE_SOURCE_DIR) + "/tests/support/standins/hub_standin.py",
                  scenario_.string(), log_.string()};
    auto child = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::pipe,
                                               platform::StdioMode::inherit});
    if (!child.ok()) {
      ADD_FAILURE() << child.error().full();
      return;
    }
    child_ = *child;
    std::string line;
    char c;
    while (::read(child_.stdout_fd, &c, 1) == 1 && c != '\n') line += c;
    port_ = line;
  }
  ~HubStandIn() {
    if (child_.pid <= 0) return;
    ::close(child_.stdin_fd);
    ::close(child_.stdout_fd);
    platform::signal_process(child_.pid, SIGKILL);
    (void)platform::wait_child(child_.pid);
  }
  HubStandIn(const HubStandIn&) = delete;
  HubStandIn& operator=(const HubStandIn&) = delete;

  std::string http_url() const { return "http://127.0.0.1:" + port_; }
  std::string ws_url() const { return "ws://127.0.0.1:" + port_; }

  void set_scenario(const std::string& json) {
    ASSERT_TRUE(base::write_file_atomic(scenario_, json).ok());
  }

  void command(const std::string& json_line) {
    std::string line = json_line + "\n";
    ASSERT_EQ(::write(child_.stdin_fd, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }

  // Every record so far, in order.
  std::vector<base::codec::Value> records() const {
    std::vector<base::codec::Value> out;
    auto text = base::read_file(log_);
    if (!text.ok()) return out;
    size_t at = 0;
    for (size_t nl; (nl = text->find('\n', at)) != std::string::npos; at = nl + 1) {
      auto v = base::codec::parse(std::string_view(*text).substr(at, nl - at));
      if (v.ok()) out.push_back(std::move(*v));
    }
    return out;
  }

  // The records of one kind.
  std::vector<base::codec::Value> records(const std::string& kind) const {
    std::vector<base::codec::Value> out;
    for (auto& r : records())
      if (r.find("kind")->as_string() == kind) out.push_back(std::move(r));
    return out;
  }

  // The messages received of one type ("hello", "response", ...).
  std::vector<base::codec::Value> received(const std::string& type) const {
    std::vector<base::codec::Value> out;
    for (auto& r : records("recv")) {
      const auto* msg = r.find("msg");
      if (msg->find("type")->as_string() == type) out.push_back(r);
    }
    return out;
  }

 private:
  std::filesystem::path scenario_, log_;
  platform::PipedChild child_;
  std::string port_;
};

}  // namespace mirvane::testing
