/*
 * Reads a hub event by looking up its variant name in kNames and casting the index found to Kind,
 * which then decides whether a thread id, an optional device or no payload is read.
 */
#include "core/model/desktop_core/hub_event.h"

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

namespace {
// Must keep the order of Kind, since kind_name and codec_read convert between index and enum value
// without a further check.
constexpr std::array<std::string_view, 7> kNames = {
    "TurnFinished",  "ThreadRemoved",     "ThreadChanged", "AgentsDetected",
    "AgentsChanged", "WorkspacesChanged", "TasksChanged"};
}

std::string_view HubEvent::kind_name(Kind k) { return kNames[static_cast<size_t>(k)]; }

bool HubEvent::codec_read(codec::Value& v, HubEvent& out, codec::Ctx& ctx) {
  codec::External ext;
  if (!codec::read_external(v, kNames, ext, ctx)) return false;
  HubEvent e;
  e.kind = static_cast<Kind>(ext.index);
  switch (e.kind) {
    case Kind::ThreadRemoved:
    case Kind::ThreadChanged:
      if (!codec::external_newtype(ext, e.thread, ctx)) return false;
      break;
    case Kind::AgentsDetected:
      if (!codec::external_newtype(ext, e.device, ctx)) return false;
      break;
    default:
      if (!codec::external_unit(ext, ctx)) return false;
  }
  // Assigned only on success, so a failed read leaves out untouched.
  out = std::move(e);
  return true;
}

}  // namespace mirvane::core
