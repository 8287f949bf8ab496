// The access level a thread, a bot, a task or the window's default runs
// at, which decides its agent's sandbox: read_only < ask < edit < full.
// Records hold it as this enum; its text ("read_only", "ask", "edit",
// "full") is read once where it comes in (a stored record, a caller's
// parameter) and written back where it leaves (JSON, the agent daemon's
// wire).
#pragma once

#include "base/codec/codec.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

enum class AccessLevel : std::uint8_t { read_only, ask, edit, full };

// The level its text names; nullopt for any other text, the empty one too.
std::optional<AccessLevel> parse_access_level(std::string_view text);

// The level a stored text stands for: parse_access_level, and the lowest
// level (read_only) for any other text, as the caller gate has always read
// one. A stored level never comes out higher than its text says.
AccessLevel stored_access_level(std::string_view text);

// "read_only", "ask", "edit", "full".
std::string_view access_level_text(AccessLevel level);
inline std::string access_level_string(AccessLevel level) { return std::string(access_level_text(level)); }

}  // namespace mirvane::core

namespace mirvane::base::codec {

// Stored as its text. A string naming no level reads as read_only (see
// stored_access_level), so that a record another build wrote still loads;
// a value that is no string is an error, as it was for the text field.
template <>
struct Codec<mirvane::core::AccessLevel> {
  static bool read(Value& v, mirvane::core::AccessLevel& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = mirvane::core::stored_access_level(v.as_string());
    return true;
  }
  template <class W>
  static void write(W& w, mirvane::core::AccessLevel level) {
    w.string(mirvane::core::access_level_text(level));
  }
};

}  // namespace mirvane::base::codec
