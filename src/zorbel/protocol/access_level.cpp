/*
 * Maps exact, case-sensitive level names to the enum and back; both the stored reader and the
 * writer fall back to read_only.
 */
#include "zorbel/protocol/access_level.h"

namespace zorbel {

std::optional<AccessLevel> parse_access_level(std::string_view text) {
  if (text == "read_only") return AccessLevel::read_only;
  if (text == "ask") return AccessLevel::ask;
  if (text == "edit") return AccessLevel::edit;
  if (text == "full") return AccessLevel::full;
  return std::nullopt;
}

AccessLevel stored_access_level(std::string_view text) {
  return parse_access_level(text).value_or(AccessLevel::read_only);
}

std::string_view access_level_text(AccessLevel level) {
  switch (level) {
    case AccessLevel::full: return "full";
    case AccessLevel::edit: return "edit";
    case AccessLevel::ask: return "ask";
    // Breaks to the shared return, so a value outside the enum also gets the lowest level's text.
    case AccessLevel::read_only: break;
  }
  return "read_only";
}

}  // namespace zorbel
