// Test support: a session's end of the backend event queue, collecting what
// arrives and waiting for a kind of event.
#pragma once

#include "base/codec/codec.h"
#include "zorbel/backend_event.h"

#include <chrono>
#include <string>
#include <vector>

namespace mirvane::testing {

// An agent event in its JSON form, for tests that look at a few members.
inline base::codec::Value event_json(const zorbel::AgentEvent& event) {
  auto value = base::codec::to_value(event);
  return value.ok() ? std::move(value).value() : base::codec::Value();
}

struct CollectedEvents {
  zorbel::EventQueue::Receiver rx = zorbel::EventQueue::make().second;
  std::vector<zorbel::BackendEvent> seen;

  // Attaches to a new queue and returns its sender.
  zorbel::EventQueue::Sender attach() {
    auto [tx, r] = zorbel::EventQueue::make();
    rx = std::move(r);
    seen.clear();
    return tx;
  }

  template <typename T>
  const T* wait(std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& e : seen)
      if (auto* t = std::get_if<T>(&e)) return t;
    while (std::chrono::steady_clock::now() < deadline) {
      auto got = rx.receive(std::chrono::milliseconds(200));
      if (!got) continue;
      seen.push_back(std::move(got->second));
      if (auto* t = std::get_if<T>(&seen.back())) return t;
    }
    return nullptr;
  }
  std::vector<base::codec::Value> of_kind(const char* kind) const {
    std::vector<base::codec::Value> out;

    for (const auto& e : seen)
      if (auto* a = std::get_if<zorbel::backend::Agent>(&e); a && a->event.kind() == kind)
        out.push_back(event_json(a->event));
    return out;
  }
  std::string text() const {
    std::string t;
    for (const auto& e : seen)
      if (auto* a = std::get_if<zorbel::backend::Agent>(&e))
        if (auto* d = a->event.get<zorbel::AgentEvent::TextDelta>()) t += d->text;
    return t;
  }
};

}  // namespace mirvane::testing
