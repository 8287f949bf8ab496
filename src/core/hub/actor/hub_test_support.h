// Test support for hub steps: a hub over a store with a fresh database in
// a temporary home, its notes collected, and method calls run as steps.
#pragma once

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/model/db/app_db.h"
#include "core/model/db/writer.h"
#include "core/hub/setup/hub_methods.h"
#include "core/hub/setup/hub_boot.h"
#include "core/model/paths.h"
#include "core/model/rt/local_loop.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::testing {

// A loop that is never destroyed. A hub step may start work on the runtime
// (a session the test never lets finish) whose completion is posted to the
// loop after the test has ended; posting to a live, idle loop is harmless,
// posting to a destroyed one is not. Reachable from a static root, so the
// leak checker does not count it.
inline LocalLoop& retained_test_loop() {
  static auto* loops = new std::vector<std::unique_ptr<LocalLoop>>();
  static std::mutex mu;
  std::lock_guard lock(mu);
  loops->push_back(std::make_unique<LocalLoop>());
  return *loops->back();
}

struct HubFixture {
  mirvane::testing::TempHome home;
  LocalLoop& loop = retained_test_loop();
  std::vector<HubNote> notes;
  std::optional<HubCell> hub;

  // `with_db`: the store gets a handle on the temporary home's database.
  // The process's database writer is another home's (an earlier case's):
  // it is stopped first, and again at the end, so this hub saves into its
  // own home and the next case's hub into its own.
  explicit HubFixture(StoredState store = {}, bool with_db = true) {
    db_writer_stop();
    if (with_db) {
      auto db = db_open_connection(app_db_path());
      EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().full());
      if (db.ok()) store.app_db = std::move(db).value();
    }
    hub.emplace(load_hub_from(std::move(store), loop.spawner(),
                              [this](HubNote n) { notes.push_back(std::move(n)); }));
  }
  ~HubFixture() {
    hub.reset();
    sync_hub_uninstall();
    db_writer_stop();
  }
  HubFixture(const HubFixture&) = delete;
  HubFixture& operator=(const HubFixture&) = delete;

  // Runs a method call in a hub step; `params` is JSON text.
  HubReply call(std::string_view method, std::string_view params, HubCaller caller = {}) {
    auto v = base::codec::parse(params);
    EXPECT_TRUE(v.ok()) << params;
    return hub->update(
        [&](HubActor& h, const HubCtx& c) {
          return handle_action(h, method, std::move(v).value(), caller, c);
        });
  }
  // The reply's value; fails the test on an error text.
  base::codec::Value ok(std::string_view method, std::string_view params, HubCaller caller = {}) {
    auto r = call(method, params, caller);
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << method << " " << params << ": " << *e;
      return {};
    }
    return std::get<base::codec::Value>(std::move(r));
  }
  // The reply's error text, or "<ok>".
  std::string error(std::string_view method, std::string_view params, HubCaller caller = {}) {
    auto r = call(method, params, caller);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "<ok>";
  }
  template <class F>
  auto step(F f) {
    return hub->update([&](HubActor& h, const HubCtx& c) { return f(h.state, c); });
  }
  template <class F>
  auto read(F f) {
    return hub->read([&](const HubActor& h) { return f(h.state); });
  }
  // A copy of the first task with this id (a test failure when none).
  ScheduledTask task(std::string_view id) {
    return read([&](const HubState& s) {
      for (const auto& t : s.store.tasks)
        if (t.id == id) return t;
      ADD_FAILURE() << "no task " << id;
      return ScheduledTask{};
    });
  }
  size_t events(HubEvent::Kind k) const {
    size_t n = 0;
    for (const auto& x : notes) n += x && x->kind == k;
    return n;
  }
};

}  // namespace mirvane::core::testing
