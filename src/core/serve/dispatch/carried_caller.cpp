#include "core/serve/dispatch/carried_caller.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

void carry_caller(codec::Value& params, const CarriedCaller& caller) {
  if (params.is_null()) params = codec::Value::object();
  if (!params.is_object()) return;
  codec::Value member = codec::Value::object();
  member.set("id", caller.thread);
  member.set("access", std::string(access_level_text(caller.access)));
  member.set("approved", caller.approved);
  params.set(std::string(kCallingThread), std::move(member));
}

std::optional<CarriedCaller> take_carried_caller(codec::Value& params) {
  if (!params.is_object()) return std::nullopt;
  const codec::Value* found = params.find(kCallingThread);
  if (!found) return std::nullopt;
  CarriedCaller out;
  if (found->is_object()) {
    if (const codec::Value* id = found->find("id"); id && id->is_u64()) out.thread = id->as_u64();
    if (const codec::Value* access = found->find("access"); access && access->is_string())
      out.access = stored_access_level(access->as_string());
    if (const codec::Value* approved = found->find("approved"); approved && approved->is_bool())
      out.approved = approved->as_bool();
  }
  std::erase_if(params.as_object(), [](const codec::Member& m) { return m.key == kCallingThread; });
  return out;
}

std::optional<std::string> carried_caller_refusal(const MethodRow& row, std::string_view method,
                                                  const CarriedCaller& caller) {
  if (auto refused = thread_level_refusal(row, method, caller.access)) return refused;
  if (caller.access < ThreadLevel::full && !caller.approved)
    return fmt::format("{} of thread {} of another device needs its user's approval there", method,
                       caller.thread);
  return std::nullopt;
}

}  // namespace mirvane::core
