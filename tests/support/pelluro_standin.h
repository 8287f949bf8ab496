// Test support: the connector-service stand-in (tests/support/standins/
// pelluro.py) as a child process for one test; it ends when its standard
// input closes. state() sets its catalogue, connections, tools and keys;
// fail() scripts faults; calls() reads back what the client sent. Given a
// certificate and its key it serves TLS at https://localhost:PORT.
#pragma once

#include "base/codec/members.h"
#include "base/codec/parse.h"
#include "jovix_standin.h"
#include "json_text.h"

namespace mirvane::testing {

class PelluroStandIn {
 public:
  explicit PelluroStandIn(const std::filesystem::path& cert = {}, const std::filesystem::path& key = {}) {
    const std::string script =
        (std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/support/standins/pelluro.py").string();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make pipes for the stand-in");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The system's interpreter carries the packaged aiohttp.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, "-u", script};
    if (!cert.empty()) {
      args.push_back(cert.string());
      args.push_back(key.string());
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start python3 for the stand-in");
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    auto ready = base::codec::parse(line);
    const base::codec::Value* at = ready.ok() ? base::codec::string_member(*ready, "base") : nullptr;
    if (!at) throw std::runtime_error("stand-in said: " + line);
    base_ = at->as_string();
  }
  ~PelluroStandIn() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PelluroStandIn(const PelluroStandIn&) = delete;
  PelluroStandIn& operator=(const PelluroStandIn&) = delete;

  const std::string& base() const { return base_; }

  base::codec::Value control(const std::string& name,
                             const base::codec::Value& body = base::codec::Value::object()) const {
    auto r = standin_http("POST", base_ + "/_control/" + name, text_of(body), {"Content-Type: application/json"});
    if (!r.error.empty() || r.status != 200) throw std::runtime_error("stand-in control failed: " + r.error);
    return json(r.body);
  }
  void state(const base::codec::Value& s) const { control("state", s); }
  void fail(const base::codec::Value& f) const { control("fail", f); }
  // The recorded calls, each {"route", "path", "query", "headers", "body"}.
  std::vector<base::codec::Value> calls(const std::string& route = {}) const {
    std::string url = base_ + "/_control/calls";
    if (!route.empty()) url += "?route=" + route;
    auto r = standin_http("GET", url);
    if (!r.error.empty() || r.status != 200) throw std::runtime_error("stand-in calls failed: " + r.error);
    const base::codec::Value listed = json_at(json(r.body), "calls");
    return listed.is_array() ? listed.as_array() : std::vector<base::codec::Value>{};
  }
  // The value of one header of a recorded call; empty when absent.
  static std::string header(const base::codec::Value& call, const std::string& name) {
    const base::codec::Value headers = json_at(call, "headers");
    if (!headers.is_array()) return {};
    for (const auto& h : headers.as_array()) {
      const base::codec::Value key = json_at(h, 0);
      if (!key.is_string()) continue;
      std::string k = key.as_string();
      for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (k != name) continue;
      const base::codec::Value value = json_at(h, 1);
      return value.is_string() ? value.as_string() : std::string();
    }
    return {};
  }

 private:
  std::string base_;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace mirvane::testing
