/*
 * Holds the readers that need more than a field layout: a range check for the font size and a
 * fixed length for the favourite pair.
 */
#include "core/model/desktop_core/prefs.h"

namespace mirvane::core {

namespace codec = base::codec;

bool Typography::codec_read(codec::Value& v, Typography& out, codec::Ctx& ctx) {
  if (!codec::read_fields(v, out, ctx)) return false;
  // The field is 32 bits wide, so the layout alone would accept 256; 255 still passes here.
  if (out.size > 255) {
    return ctx.fail(fmt::format("invalid value: integer `{}`, expected u8", out.size), v.end());
  }
  return true;
}

bool Favorite::codec_read(codec::Value& v, Favorite& out, codec::Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
  auto& a = v.as_array();
  if (a.size() != 2) return ctx.invalid_length(a.size(), "a tuple of size 2", v.end());
  return codec::read(a[0], out.first, ctx) && codec::read(a[1], out.second, ctx);
}

}  // namespace mirvane::core
