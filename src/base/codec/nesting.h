// Reading JSON text under a nesting limit other than the codec's usual
// 127 levels of arrays and objects, for a stored document whose format
// allows a different depth.
#pragma once

#include "base/codec/codec.h"

namespace mirvane::base::codec {

// As parse(text, keys), with `max_depth` levels allowed (the outermost value
// counting as the first); one more fails with "recursion limit exceeded".
Result<Value> parse(std::string_view text, Keys keys, int max_depth);

// As from_json<T>(text), under the nesting limit `max_depth`.
template <class T>
Result<T> from_json(std::string_view text, int max_depth) {
  auto parsed = parse(text, Keys::keep_repeated, max_depth);
  if (!parsed) return std::move(parsed).error();
  Ctx ctx(Source::text, text);
  T out{};
  if (!detail::read_new<Codec<T>>(*parsed, out, ctx)) return Error(ctx.error_text());
  return out;
}

}  // namespace mirvane::base::codec
