// The access level a session, a hub link or a caller runs at, which decides
// an agent's sandbox and what a link may call: read_only < ask < edit < full
// (the enum's order is that rank). Records hold it as this enum; its text
// ("read_only", "ask", "edit", "full") is read once where it comes in (a
// stored record, a request's parameter) and written back where it leaves.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

enum class AccessLevel : std::uint8_t { read_only, ask, edit, full };

// The level its text names; nullopt for any other text, the empty one too.
std::optional<AccessLevel> parse_access_level(std::string_view text);

// The level a stored text stands for: parse_access_level, and the lowest
// level (read_only) for any other text. A stored level never comes out
// higher than its text says.
AccessLevel stored_access_level(std::string_view text);

// "read_only", "ask", "edit", "full".
std::string_view access_level_text(AccessLevel level);
inline std::string access_level_string(AccessLevel level) { return std::string(access_level_text(level)); }

// The error text of a parameter that names no level.
inline constexpr std::string_view kAccessLevelChoices = "full, edit, ask, read_only";

}  // namespace zorbel

namespace mirvane::base::codec {

// Stored as its text. A string naming no level reads as read_only (see
// stored_access_level), so that a record another build wrote still loads;
// a value that is no string is an error, as it was for the text field.
template <>
struct Codec<zorbel::AccessLevel> {
  static bool read(Value& v, zorbel::AccessLevel& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = zorbel::stored_access_level(v.as_string());
    return true;
  }
  template <class W>
  static void write(W& w, zorbel::AccessLevel level) {
    w.string(zorbel::access_level_text(level));
  }
};

}  // namespace mirvane::base::codec
