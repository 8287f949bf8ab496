// Test support: Settings calls held until the test answers them, and a
// Settings entity over them whose timers the test runs.
#pragma once

#include "base/codec/parse.h"
#include "desktop/settings/settings_calls_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace mirvane::testing {


inline base::codec::Value json(std::string_view text) { return base::codec::parse(text).value(); }

using Reply = base::Result<base::codec::Value>;

// Holds every call until the test answers it.
struct HeldSettingsCalls : desktop::SettingsCallsStub {
  struct Call {
    std::string method;
    std::string params;
    std::function<void(Reply)> done;
  };
  std::vector<Call> device_calls;
  std::vector<std::function<void(base::Result<desktop::DeviceServiceState>)>> states;

  void device_call(std::string method, base::codec::Value params, std::function<void(Reply)> done) override {
    device_calls.push_back({std::move(method), base::codec::to_json(params).value(), std::move(done)});
  }
  void device_state(std::function<void(base::Result<desktop::DeviceServiceState>)> done) override {
    states.push_back(std::move(done));
  }
  // What this computer's known-hosts files hold for every server, answered
  // at once.
  std::optional<std::string> host_key;
  void ssh_host_key(const core::SshServer&, std::function<void(std::optional<std::string>)> done) override {
    done(host_key);
  }
  std::vector<std::function<void(base::Result<std::vector<core::SshServer>>)>> server_reads;
  void ssh_servers(std::function<void(base::Result<std::vector<core::SshServer>>)> done) override {
    server_reads.push_back(std::move(done));
  }

  // The methods asked so far, in order.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : device_calls) out.push_back(c.method);
    return out;
  }
  long count(std::string_view method) const {
    return std::count_if(device_calls.begin(), device_calls.end(), [&](const Call& c) { return c.method == method; });
  }
  // Answers every open call of `method` (calls made meanwhile stay open).
  void answer_all(std::string_view method, const Reply& r) {
    const size_t n = device_calls.size();
    for (size_t i = 0; i < n; ++i)
      if (device_calls[i].method == method && device_calls[i].done) {
        auto done = std::move(device_calls[i].done);
        device_calls[i].done = nullptr;
        done(r);
      }
  }
  // Answers the last call of `method`.
  void answer(std::string_view method, Reply r) {
    for (auto it = device_calls.rbegin(); it != device_calls.rend(); ++it)
      if (it->method == method && it->done) {
        auto done = std::move(it->done);
        it->done = nullptr;
        done(std::move(r));
        return;
      }
    ADD_FAILURE() << "no open call of " << method;
  }
};

struct SettingsFixture {
  std::shared_ptr<HeldSettingsCalls> calls = std::make_shared<HeldSettingsCalls>();
  desktop::Keymap keymap{std::nullopt};
  // Timers, run by the test in order.
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::string> copied, opened;
  int host_refreshes = 0;
  std::unique_ptr<desktop::Settings> settings;
  SettingsFixture() {
    desktop::SettingsDesktop desk;
    desk.copy_text = [this](const std::string& t) { copied.push_back(t); };
    desk.open_address = [this](const std::string& a) { opened.push_back(a); };
    desk.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
      timers.emplace_back(d, std::move(fn));
    };
    desk.refresh_hosts = [this] { ++host_refreshes; };
    settings = std::make_unique<desktop::Settings>(calls, keymap, desk);
  }
  // Runs the timers due now; returns their delays.
  std::vector<std::chrono::milliseconds> tick() {
    auto due = std::move(timers);
    timers.clear();
    std::vector<std::chrono::milliseconds> delays;
    for (auto& [d, fn] : due) {
      delays.push_back(d);
      fn();
    }
    return delays;
  }
};


}  // namespace mirvane::testing
