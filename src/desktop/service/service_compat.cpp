/*
 * Makes two decisions from JSON the service has sent, without any I/O or stored state. The first
 * weighs the version, protocol and build in a hello against this build and says whether to use the
 * service, replace it or give up with a message for the user. The second gathers the ids of
 * threads that have work from several parts of a snapshot and keeps only those that belong to this
 * device. The caller fetches the replies and acts on the verdicts.
 */
#include "desktop/service/service_compat.h"

#include "base/semver.h"

#include <fmt/format.h>

#include <set>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// How Linux names the program of a running process once its file is gone.
constexpr std::string_view kDeletedProgram = " (deleted)";

}  // namespace

// The version decides first, then the protocol, then the build. For a desktop at 0.1.44 with
// protocol 1: a service at 0.2.0 with protocol 1 is compatible, 0.2.0 with protocol 2 is an error,
// 0.1.40 with protocol 1 is older_same_protocol, and 0.1.40 with protocol 0 is older_protocol.
base::Result<Compat> service_compat_check(const codec::Value& hello,
                                          const core::BuildIdentity& self) {
  // A reply that is no object yields null here and leaves on the next line, so the later lookups
  // run on an object.
  const codec::Value* version = hello.is_object() ? hello.find("version") : nullptr;
  if (!version || !version->is_string()) return base::Error("missing service version");
  const codec::Value* protocol = hello.find("protocol");
  if (!protocol || !protocol->is_u64()) return base::Error("missing service protocol");
  const codec::Value* exe_value = hello.find("executable");
  // The path is optional. The phrase used in its place reads well in the messages and does not end
  // in the deleted suffix.
  const std::string exe = exe_value && exe_value->is_string() ? exe_value->as_string()
                                                               : "the running Mirvane service";
  const std::string& v = version->as_string();
  auto theirs = base::semver_parse(v);
  if (!theirs) return base::make_error("invalid service version `{}`", v);
  auto ours = base::semver_parse(self.version);
  if (!ours) return base::make_error("invalid version `{}`", self.version);
  const uint64_t p = protocol->as_u64();
  // Built ahead because two of the branches below return it.
  const base::Error newer(fmt::format(
      "A newer Mirvane background service is running ({}, {}). Open its matching desktop or "
      "update this app.",
      v, exe));
  const int order = base::semver_compare(*theirs, *ours);
  // A newer service is accepted only with exactly this protocol; a lower one is refused as well as
  // a higher one.
  if (order > 0) {
    if (p == self.protocol) return Compat::compatible;
    return newer;
  }
  // The service's version is equal or older here, yet a higher protocol still makes it the newer
  // side: 0.1.40 with protocol 2 is refused.
  if (p > self.protocol) return newer;
  if (order == 0) {
    const codec::Value* build = hello.find("build");
    // A missing build counts as a different one, even when version and protocol match.
    if (p == self.protocol && build && build->is_string() && build->as_string() == self.build)
      return Compat::compatible;
    // Its program was rebuilt or reinstalled while it ran: an older build
    // of this home, replaced as an older version is.
    if (exe.ends_with(kDeletedProgram))
      return p == self.protocol ? Compat::older_same_protocol : Compat::older_protocol;
    // Equal versions do not tell which build is older, so neither is replaced and the user is
    // asked to stop the service.
    return base::Error(fmt::format(
        "A different build of Mirvane {} is running at {}. After its tasks finish, stop it with "
        "`mirvane service stop` and reopen this app.",
        v, exe));
  }
  // Protocols above ours have already returned, so an unequal one is lower.
  return p == self.protocol ? Compat::older_same_protocol : Compat::older_protocol;
}

namespace {

// The ids of an array of thread ids, or of an object keyed by decimal ids
// whose value `nonempty` accepts.
template <typename F>
std::set<std::string> ids_of(const codec::Value& snap, const char* key, F nonempty) {
  // Ids are held as decimal text so that both shapes meet in one set: the number 1 in an array and
  // the key "1" in an object give the same entry. A missing key or another shape gives an empty
  // set.
  std::set<std::string> out;
  const codec::Value* v = snap.find(key);
  if (!v) return out;
  if (v->is_array()) {
    for (const auto& id : v->as_array())
      if (id.is_u64()) out.insert(std::to_string(id.as_u64()));
  } else if (v->is_object()) {
    for (const auto& m : v->as_object())
      if (nonempty(m.value)) out.insert(m.key);
  }
  return out;
}

// One running entry is enough; entries without a text status are passed over.
bool any_running_background(const codec::Value& list) {
  if (!list.is_array()) return false;
  for (const auto& task : list.as_array()) {
    const codec::Value* status = task.is_object() ? task.find("status") : nullptr;
    if (status && status->is_string() && status->as_string() == "running") return true;
  }
  return false;
}

}  // namespace

// A thread that cannot be read makes the whole answer undecided, since skipping it could hide
// local work.
LocalIdle snapshot_local_idle(const codec::Value& snap) {
  if (!snap.is_object()) return LocalIdle::undecided;
  const codec::Value* threads = snap.find("threads");
  if (!threads || !threads->is_array()) return LocalIdle::undecided;
  std::set<std::string> local;
  for (const auto& t : threads->as_array()) {
    if (!t.is_object()) return LocalIdle::undecided;
    const codec::Value* id = t.find("id");
    const codec::Value* machine = t.find("machine");
    if (!id || !id->is_u64()) return LocalIdle::undecided;
    // A missing, null or empty machine all mean this device; a value of another type does not.
    const bool here = !machine || machine->is_null() ||
                      (machine->is_string() && machine->as_string().empty());
    if (here) local.insert(std::to_string(id->as_u64()));
  }
  auto any = [](const codec::Value&) { return true; };
  auto nonempty = [](const codec::Value& v) { return v.is_array() && !v.as_array().empty(); };
  // Work is collected without regard to the device, then matched with the local ids below. A
  // running id 2 on another machine, or an id 9 that no thread has, does not make this device
  // busy.
  std::set<std::string> busy;
  for (const char* key : {"running", "member_turns", "group_queued", "cloud_running"})
    busy.merge(ids_of(snap, key, any));
  // A key alone is not enough here, as its list may be empty: {"1":[]} is no work.
  for (const char* key : {"pending", "active_peer_exchanges"}) busy.merge(ids_of(snap, key, nonempty));
  busy.merge(ids_of(snap, "background", any_running_background));
  for (const auto& id : busy)
    if (local.count(id)) return LocalIdle::busy;
  // Tasks carry their own device, so they are judged apart from the thread ids. A snapshot without
  // a task list can still be idle, and an entry that is no object is skipped.
  if (const codec::Value* tasks = snap.find("tasks"); tasks && tasks->is_array()) {
    for (const auto& task : tasks->as_array()) {
      if (!task.is_object()) continue;
      const codec::Value* device = task.find("device");
      const codec::Value* status = task.find("last_status");
      const bool here = !device || device->is_null() ||
                        (device->is_string() && device->as_string().empty());
      if (here && status && status->is_string() && status->as_string() == "running")
        return LocalIdle::busy;
    }
  }
  return LocalIdle::idle;
}

}  // namespace mirvane::desktop
