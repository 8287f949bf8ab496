#include "wumbra/relay/records.h"

namespace wumbra {

bool ServiceKindCodec::read(codec::Value& v, ServiceKind& out, codec::Ctx& ctx) {
  if (!v.is_string()) return ctx.invalid_type(v, "a string");
  int index = codec::match_tag(v, names, ctx);
  if (index < 0) return false;
  out = static_cast<ServiceKind>(index);
  return true;
}

bool DeviceInfo::publishes(std::string_view service) const {
  for (const auto& s : services)
    if (s.name == service) return true;
  return false;
}

}  // namespace wumbra
