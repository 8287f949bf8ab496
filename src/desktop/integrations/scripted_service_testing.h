// Test support: the Settings entity over the service calls this desktop
// makes, against a scripted service. Each call is held as a blocking job
// until the test runs it, so a test can change the page's device or close
// a view in between; an unscripted method fails.
#pragma once

#include "base/codec/parse.h"
#include "desktop/settings/service_settings_calls.h"
#include "desktop/settings/settings.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop::testing {

inline base::codec::Value json(std::string_view text) { return base::codec::parse(text).value(); }

struct ScriptedService {
  std::vector<std::pair<std::string, base::codec::Value>> asked;
  std::map<std::string, std::deque<base::Result<base::codec::Value>>> answers;
  std::deque<std::function<void()>> jobs;

  ServiceTransport transport() {
    return [this](std::string_view method, const base::codec::Value& params) -> base::Result<base::codec::Value> {
      asked.emplace_back(std::string(method), params);
      auto& queue = answers[std::string(method)];
      if (queue.empty()) return base::Error("unscripted " + std::string(method));
      auto answer = std::move(queue.front());
      queue.pop_front();
      return answer;
    };
  }
  BlockingRunner runner() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  static Post post() {
    return [](std::function<void()> f) { f(); };
  }
  void answer(const std::string& method, std::string_view reply) { answers[method].push_back(json(reply)); }
  void fail(const std::string& method, std::string message) { answers[method].push_back(base::Error(std::move(message))); }
  // Runs the held jobs, and those they start, in order.
  void run() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  // Runs the first held job alone.
  void run_one() {
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job();
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& [m, p] : asked) out.push_back(m);
    return out;
  }
  // The parameters of the last call of `method` as JSON text.
  std::string params_of(std::string_view method) const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->first == method) return base::codec::to_json(it->second).value();
    return "<not asked>";
  }
};

// The entity over a scripted service.
struct ScriptedSettings {
  ScriptedService service;
  Keymap keymap{std::nullopt};
  std::vector<std::string> copied, opened;
  std::unique_ptr<Settings> settings;

  ScriptedSettings() {
    auto calls = std::make_shared<ServiceSettingsCalls>(service.transport(), service.runner(), ScriptedService::post(),
                                                        "/nonexistent/entry.desktop", "/usr/bin/mirvane");
    SettingsDesktop desktop;
    desktop.copy_text = [this](const std::string& t) { copied.push_back(t); };
    desktop.open_address = [this](const std::string& a) { opened.push_back(a); };
    settings = std::make_unique<Settings>(calls, keymap, std::move(desktop));
  }
};

inline std::string pelluro_config(std::string_view mode, bool enabled) {
  const bool configured = mode != "none";
  return std::string(R"({"configured":)") + (configured ? "true" : "false") + R"(,"enabled":)" +
         (enabled ? "true" : "false") + R"(,"mode":")" + std::string(mode) +
         R"(","base_url":"","has_api_key":false,"api_key_hint":"","user_id":""})";
}

inline std::string pelluro_overview(std::string_view mode, bool enabled, bool connected) {
  return R"({"config":)" + pelluro_config(mode, enabled) + R"(,"connected":)" + (connected ? "true" : "false") +
         R"(,"categories":[],"connectors":[],"connections":[]})";
}

inline std::string jovix_config(bool enabled, bool binary_found = true, bool running = true,
                                std::string_view version = "1.4.0") {
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"binary_found":)" +
         (binary_found ? "true" : "false") + R"(,"binary_path":"/usr/bin/jovix","custom_binary_path":"","running":)" +
         (running ? "true" : "false") + R"(,"version":")" + std::string(version) + R"("})";
}

inline std::string jovix_overview(std::string_view accounts, std::string_view bindings, bool enabled = true) {
  return R"({"config":)" + jovix_config(enabled) + R"(,"accounts":)" + std::string(accounts) + R"(,"bindings":)" +
         std::string(bindings) + "}";
}

}  // namespace mirvane::desktop::testing
