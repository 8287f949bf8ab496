// Test support: the loopback stand-in of the cloud-agent service
// (tests/support/standins/brindlow_standin.py) as a child process for one
// test. `answer` sets what a request answers (see the script for the
// reply's keys); `requests` reads back every request it got.
#pragma once

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

struct BrindlowRequest {
  std::string method, path, body;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return {};
  }
};

class BrindlowStandIn {
 public:
  // Over TLS on `host` with this certificate and key.
  struct Tls {
    std::string host;
    std::filesystem::path cert, key;
  };

  explicit BrindlowStandIn(const std::filesystem::path& dir, std::optional<Tls> tls = std::nullopt)
      : scenario_(dir / "brindlow-scenario.json"), log_(dir / "brindlow-log.jsonl") {
    std::filesystem::create_directories(dir);
    write_scenario();
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/support/standins/brindlow_standin.py",
                  scenario_.string(), log_.string()};
    if (tls) {
      host_ = tls->host;
      scheme_ = "https";
      setup.argv.insert(setup.argv.end(), {tls->host, tls->cert.string(), tls->key.string()});
    }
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
  ~BrindlowStandIn() {
    if (child_.pid <= 0) return;
    ::close(child_.stdin_fd);
    ::close(child_.stdout_fd);
    platform::signal_process(child_.pid, SIGKILL);
    (void)platform::wait_child(child_.pid);
  }
  BrindlowStandIn(const BrindlowStandIn&) = delete;
  BrindlowStandIn& operator=(const BrindlowStandIn&) = delete;

  std::string base() const { return scheme_ + "://" + host_ + ":" + port_; }
  std::string port() const { return port_; }

  // `reply` is the JSON of one answer.
  void answer(const std::string& key, const std::string& reply) {
    answers_[key] = reply;
    write_scenario();
  }
  // A streamed answer: each piece sent as a chunk of its own.
  void stream(const std::string& key, const std::vector<std::string>& pieces, const std::string& extra = "") {
    std::string list = "[";
    for (const auto& p : pieces) {
      if (list.size() > 1) list += ",";
      list += "\"" + base::base64_encode(p) + "\"";
    }
    list += "]";
    answer(key, "{\"content_type\":\"text/event-stream\",\"chunks\":" + list + extra + "}");
  }

  std::vector<BrindlowRequest> requests() const {
    std::vector<BrindlowRequest> out;
    auto text = base::read_file(log_);
    if (!text.ok()) return out;
    size_t at = 0;
    for (size_t nl; (nl = text->find('\n', at)) != std::string::npos; at = nl + 1) {
      auto v = base::codec::parse(std::string_view(*text).substr(at, nl - at));
      if (!v.ok()) continue;
      BrindlowRequest r;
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
  void write_scenario() {
    std::string text = "{";
    for (const auto& [key, reply] : answers_) {
      if (text.size() > 1) text += ",";
      text += base::codec::to_json(key).value() + ":" + reply;
    }
    text += "}";
    (void)base::write_file_atomic(scenario_, text);
  }

  std::filesystem::path scenario_, log_;
  std::map<std::string, std::string> answers_;
  platform::PipedChild child_;
  std::string port_;
  std::string host_ = "127.0.0.1";
  std::string scheme_ = "http";
};

}  // namespace mirvane::testing
