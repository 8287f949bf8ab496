// The hub's notification record: what changed, for the desktop and the
// revision log. Written externally tagged: a variant without payload is its
// bare name ("TasksChanged"), the others an object with one member named
// after the variant ({"ThreadChanged": 17}, {"AgentsDetected": null}).
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

struct HubEvent {
  enum class Kind : uint8_t {
    TurnFinished,
    ThreadRemoved,
    ThreadChanged,
    AgentsDetected,
    AgentsChanged,
    WorkspacesChanged,
    TasksChanged,
  };
  Kind kind = Kind::TurnFinished;
  // ThreadRemoved, ThreadChanged.
  uint64_t thread = 0;
  // AgentsDetected: the device, none for this device.
  std::optional<std::string> device;

  bool operator==(const HubEvent&) const = default;

  static HubEvent thread_changed(uint64_t id) { return {Kind::ThreadChanged, id, {}}; }
  static HubEvent thread_removed(uint64_t id) { return {Kind::ThreadRemoved, id, {}}; }
  static HubEvent unit(Kind k) { return {k, 0, {}}; }

  static bool codec_read(base::codec::Value& v, HubEvent& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const HubEvent& e) {
    auto name = kind_name(e.kind);
    switch (e.kind) {
      case Kind::ThreadRemoved:
      case Kind::ThreadChanged:
        w.begin_object();
        w.key(name);
        w.u64(e.thread);
        w.end_object();
        return;
      case Kind::AgentsDetected:
        w.begin_object();
        w.key(name);
        if (e.device) w.string(*e.device);
        else w.null();
        w.end_object();
        return;
      default:
        w.string(name);
    }
  }
  static std::string_view kind_name(Kind k);
};

}  // namespace mirvane::core
