#include "core/agents/config_snapshot.h"

namespace mirvane::core {

namespace codec = base::codec;

bool EnvPair::codec_read(codec::Value& v, EnvPair& out, codec::Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
  auto& a = v.as_array();
  if (a.size() != 2) return ctx.invalid_length(a.size(), "a tuple of size 2", v.end());
  return codec::read(a[0], out.name, ctx) && codec::read(a[1], out.value, ctx);
}

}  // namespace mirvane::core
