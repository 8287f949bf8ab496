#include "desktop/hub/hub.h"

#include "base/codec/codec.h"
#include "core/threads/labels.h"
#include "desktop/service/service_compat.h"

#include <algorithm>
#include <map>
#include <memory>

namespace mirvane::desktop {

namespace codec = base::codec;

Hub::Hub(ApplySnapshot apply, std::string_view first) : apply_(std::move(apply)) {
  // A first snapshot that does not apply leaves the Hub empty: the first
  // pull then asks for a full one.
  (void)this->apply(first);
}

bool Hub::holds_thread(uint64_t id) const {
  return std::any_of(threads_.begin(), threads_.end(),
                     [id](const ThreadTitle& t) { return t.id == id; });
}

base::Status Hub::apply(std::string_view reply_text) {
  MIRVANE_TRY(applied, apply_(reply_text));
  std::vector<uint64_t> gone = applied.removed;
  if (applied.reset)
    for (const auto& t : threads_) gone.push_back(t.id);
  instance_ = std::move(applied.instance);
  revision_ = applied.revision;
  threads_ = std::move(applied.threads);
  local_idle_ = applied.local_idle;
  if (!gone.empty()) threads_removed.notify(gone);
  changed.notify();
  return base::ok_status();
}

base::Result<bool> Hub::apply_pulled(std::string_view reply_text, const std::string& instance,
                                     uint64_t since) {
  if (instance != instance_ || since != revision_) return false;
  MIRVANE_TRY_STATUS(apply(reply_text));
  return true;
}

namespace {

struct Summary {
  std::map<uint64_t, std::string> titles;
  std::vector<uint64_t> order;
};

base::Result<HubApplied> apply_summary(Summary& s, std::string_view text) {
  MIRVANE_TRY(v, codec::parse_value(text));
  if (!v.is_object()) return base::Error("invalid type: expected struct Snapshot");
  const codec::Value* instance = v.find("instance");
  const codec::Value* revision = v.find("revision");
  const codec::Value* reset = v.find("reset");
  const codec::Value* order = v.find("order");
  const codec::Value* threads = v.find("threads");
  if (!instance || !instance->is_string()) return base::Error("missing field `instance`");
  if (!revision || !revision->is_u64()) return base::Error("missing field `revision`");
  if (!order || !order->is_array()) return base::Error("missing field `order`");
  if (!threads || !threads->is_array()) return base::Error("missing field `threads`");
  HubApplied out;
  out.instance = instance->as_string();
  out.revision = revision->as_u64();
  out.reset = reset && reset->is_bool() && reset->as_bool();
  if (out.reset) s.titles.clear();
  for (const auto& t : threads->as_array()) {
    const codec::Value* id = t.is_object() ? t.find("id") : nullptr;
    const codec::Value* title = t.is_object() ? t.find("title") : nullptr;
    if (!id || !id->is_u64()) return base::Error("missing field `id`");
    s.titles[id->as_u64()] = title && title->is_string() ? title->as_string() : std::string();
  }
  if (const codec::Value* events = v.find("events"); events && events->is_array()) {
    for (const auto& e : events->as_array()) {
      const codec::Value* removed = e.is_object() ? e.find("ThreadRemoved") : nullptr;
      if (removed && removed->is_u64()) {
        s.titles.erase(removed->as_u64());
        out.removed.push_back(removed->as_u64());
      }
    }
  }
  s.order.clear();
  for (const auto& id : order->as_array())
    if (id.is_u64()) s.order.push_back(id.as_u64());
  for (uint64_t id : s.order) {
    auto it = s.titles.find(id);
    if (it != s.titles.end()) out.threads.push_back({id, core::display_thread_title(it->second)});
  }
  out.local_idle = snapshot_local_idle(v) != LocalIdle::busy;
  return out;
}

}  // namespace

ApplySnapshot summary_apply() {
  auto state = std::make_shared<Summary>();
  return [state](std::string_view text) { return apply_summary(*state, text); };
}

}  // namespace mirvane::desktop
