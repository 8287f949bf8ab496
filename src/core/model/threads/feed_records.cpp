/*
 * Reads the two feed fields whose JSON shape needs rules of its own: a nullable pair, and a hash
 * given as text or number.
 */
#include "core/model/threads/feed_records.h"

#include <charconv>
#include <system_error>

namespace mirvane::core {

bool MemberTurnKind::read(base::codec::Value& v, Pair& out, base::codec::Ctx& ctx) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
  auto& a = v.as_array();
  if (a.size() != 2) return ctx.invalid_length(a.size(), "a tuple of size 2", v.end());
  // Both elements go into locals first, so a bad second one leaves out unchanged.
  std::string turn;
  std::uint64_t at = 0;
  if (!base::codec::Codec<std::string>::read(a[0], turn, ctx)) return false;
  if (!base::codec::U64Kind::read(a[1], at, ctx)) return false;
  out = std::make_pair(std::move(turn), at);
  return true;
}

bool ContentHashKind::read(base::codec::Value& v, std::uint64_t& out, base::codec::Ctx& ctx) {
  if (!v.is_string()) return base::codec::U64Kind::read(v, out, ctx);
  const std::string& text = v.as_string();
  const char* end = text.data() + text.size();
  // Decimal digits only: no sign, no blanks, no leading "+".
  auto [at, ec] = std::from_chars(text.data(), end, out);
  // For "12x" the parse stops after 12 without an error, so only the end check rejects it; out
  // already holds 12 by then.
  if (text.empty() || ec != std::errc() || at != end || text.front() == '-')
    return ctx.invalid_value(v, "a content hash (a u64 as decimal text)");
  return true;
}

}  // namespace mirvane::core
