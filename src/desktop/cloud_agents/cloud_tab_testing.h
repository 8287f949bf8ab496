// Test support: the tabs' service calls held until the test answers them,
// and hub parts that record what the tabs asked of the agent panel.
#pragma once

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "desktop/cloud_agents/cloud_tab_sources.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::testing {

// The parse result is unwrapped without a check, so the text has to be valid JSON.
inline base::codec::Value json(std::string_view text) { return base::codec::parse(text).value(); }
inline std::string dump(const base::codec::Value& v) { return base::codec::to_json(v).value(); }

// The functions from `sources()` capture `this`, so the object must stay at its address and
// outlive each tab that uses them.
struct HeldCloudCalls {
  struct Call {
    std::string method, params;
    // Emptied once answered. The entry itself stays in `calls`, so `count` and `params` still see
    // answered calls.
    std::function<void(base::Result<base::codec::Value>)> done;
  };
  std::vector<Call> calls;
  // Imports, syncs and deletes hold the payload as JSON text; the other lists hold the plain id,
  // text or address.
  std::vector<std::string> imports, syncs, deletes, opened_bots, copied, opened;
  std::vector<std::function<void(base::Result<std::vector<core::Bot>>)>> import_replies;
  std::vector<std::function<void(base::Result<core::Bot>)>> sync_replies;
  // The delay is thrown away and nothing fires by itself: a test runs the stored function when it
  // wants the timer to expire.
  std::deque<std::function<void()>> timers;
  std::vector<core::Bot> bots;
  // Whether the agent panel is there.
  bool panel = true;
  // The answer of open_bot_chat.
  base::Status chat_result;

  long count(std::string_view method) const {
    long n = 0;
    for (const Call& c : calls) n += c.method == method;
    return n;
  }
  // The parameters of the last call of `method`.
  std::string params(std::string_view method) const {
    // Searches from the newest call back, so after two saves the second one's parameters are
    // returned.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->method == method) return it->params;
    return "<none>";
  }
  // Answers the oldest open call of `method`.
  void reply(std::string_view method, base::Result<base::codec::Value> r) {
    for (Call& c : calls)
      if (c.method == method && c.done) {
        // Taken out and cleared before it runs, because the reply may start another call. That
        // grows `calls` and can move its elements, leaving `c` dangling, so `c` is not touched
        // afterwards.
        auto done = std::move(c.done);
        c.done = nullptr;
        done(std::move(r));
        return;
      }
    ADD_FAILURE() << "no open call of " << method;
  }
  void answer(std::string_view method, std::string_view text) { reply(method, json(text)); }
  void fail(std::string_view method, std::string message) { reply(method, base::Error(std::move(message))); }

  desktop::CloudTabSources sources() {
    desktop::CloudTabSources s;
    s.call = [this](std::string method, base::codec::Value params,
                    std::function<void(base::Result<base::codec::Value>)> done) {
      calls.push_back({std::move(method), dump(params), std::move(done)});
    };
    s.copy_text = [this](const std::string& t) { copied.push_back(t); };
    s.open_address = [this](const std::string& a) { opened.push_back(a); };
    s.after = [this](std::chrono::milliseconds, std::function<void()> fn) { timers.push_back(std::move(fn)); };
    // `panel` is read when the sources are built; changing it later does not affect sources
    // already handed out.
    if (!panel) return s;
    s.bots = [this] { return bots; };
    s.import_cloud_bots = [this](base::codec::Value p, std::function<void(base::Result<std::vector<core::Bot>>)> done) {
      imports.push_back(dump(p));
      import_replies.push_back(std::move(done));
    };
    s.sync_zari_bot = [this](base::codec::Value p, std::function<void(base::Result<core::Bot>)> done) {
      syncs.push_back(dump(p));
      sync_replies.push_back(std::move(done));
    };
    s.delete_zari_bot = [this](base::codec::Value p) { deletes.push_back(dump(p)); };
    s.open_bot_chat = [this](std::string id, std::function<void(base::Status)> done) {
      opened_bots.push_back(id);
      // Answers at once, unlike the held imports and syncs, so `chat_result` must be set before
      // the tab opens a chat.
      done(chat_result);
    };
    return s;
  }
};

inline core::Bot cloud_bot(std::string id, std::string provider, std::string agent_id,
                           std::optional<std::string> device = std::nullopt) {
  core::Bot b;
  b.id = std::move(id);
  b.name = b.id;
  b.avatar = "mascot:cat:teal";
  // Copied here because `provider` is moved into the cloud record below.
  b.agent = provider;
  b.access = core::AccessLevel::full;
  b.device = std::move(device);
  b.cloud = core::CloudAgent{std::move(provider), std::move(agent_id), ""};
  return b;
}

}  // namespace mirvane::testing
