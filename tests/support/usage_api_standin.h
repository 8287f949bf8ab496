// Test support: the loopback stand-in of the providers' usage services
// (tests/fixtures/usage_limits/usage_api_standin.py) as a child process for
// one test. `answer` sets what a path answers; `requests` reads back every
// request it got. The test target defines MIRVANE_SOURCE_DIR.
#pragma once

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mirvane::testing {

struct StandInRequest {
  std::string method, path, body;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
};

// Two files in `dir` link this process with the child: the scenario is rewritten here on each
// change of the answers, and the log is read here for the requests. The port comes over the
// child's standard output.
class UsageApiStandIn {
 public:
  // With `cert` and `key` (PEM files) it speaks https.
  explicit UsageApiStandIn(const std::filesystem::path& dir, const std::filesystem::path& cert = {},
                           const std::filesystem::path& key = {})
      : scenario_(dir / "standin-scenario.json"), log_(dir / "standin-log.jsonl"), tls_(!cert.empty()) {
    std::filesystem::create_directories(dir);
    // Written before the child starts, so the file it is given exists; with no answers set yet it
    // holds {}.
    write_scenario();
    platform::ProcessSetup setup;
    setup.argv = {"python3",
                  std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/usage_limits/usage_api_standin.py",
                  scenario_.string(), log_.string()};
    // Only `cert` decides whether TLS is on, so a certificate must come with its key.
    if (tls_) setup.argv.insert(setup.argv.end(), {cert.string(), key.string()});
    auto child = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::pipe,
                                               platform::StdioMode::inherit});
    if (!child.ok()) {
      ADD_FAILURE() << child.error().full();
      return;
    }
    child_ = *child;
    // The constructor blocks here until the child has printed its first line, the port. If the
    // output ends early, port_ holds whatever came before that.
    std::string line;
    char c;
    while (::read(child_.stdout_fd, &c, 1) == 1 && c != '\n') line += c;
    port_ = line;
  }
  ~UsageApiStandIn() {
    if (child_.pid <= 0) return;
    ::close(child_.stdin_fd);
    ::close(child_.stdout_fd);
    // SIGKILL cannot be caught, so the wait that follows does not depend on the child's
    // cooperation.
    platform::signal_process(child_.pid, SIGKILL);
    (void)platform::wait_child(child_.pid);
  }
  UsageApiStandIn(const UsageApiStandIn&) = delete;
  UsageApiStandIn& operator=(const UsageApiStandIn&) = delete;

  std::string base() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + port_; }

  // `reply` is the JSON of one answer: status, headers, body, raw, size, delay.
  void answer(const std::string& path, const std::string& reply) {
    // A second reply for the same path replaces the first.
    answers_[path] = reply;
    write_scenario();
  }

  std::vector<StandInRequest> requests() const {
    std::vector<StandInRequest> out;
    auto text = base::read_file(log_);
    // A log that cannot be read, for instance one not made yet, counts as no requests.
    if (!text.ok()) return out;
    size_t at = 0;
    // Only text up to a newline is taken, so a last line still being written is left for a later
    // call.
    for (size_t nl; (nl = text->find('\n', at)) != std::string::npos; at = nl + 1) {
      auto v = base::codec::parse(std::string_view(*text).substr(at, nl - at));
      if (!v.ok()) continue;
      StandInRequest r;
      r.method = v->find("method")->as_string();
      r.path = v->find("path")->as_string();
      r.body = v->find("body")->as_string();
      for (const auto& h : v->find("headers")->as_array())
        r.headers.emplace_back(h.as_array()[0].as_string(), h.as_array()[1].as_string());
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  // Builds one object with the paths as keys, such as {"/a":{"status":200},"/b":{"status":404}}.
  // Each path is escaped as a JSON string, but a reply goes in unchanged and must itself be valid
  // JSON.
  void write_scenario() {
    std::string text = "{";
    for (const auto& [path, reply] : answers_) {
      // A size above 1 means an entry already follows the opening brace, so a comma is due.
      if (text.size() > 1) text += ",";
      text += base::codec::to_json(path).value() + ":" + reply;
    }
    text += "}";
    (void)base::write_file_atomic(scenario_, text);
  }

  std::filesystem::path scenario_, log_;
  std::map<std::string, std::string> answers_;
  platform::PipedChild child_;
  bool tls_ = false;
  std::string port_;
};

}  // namespace mirvane::testing
