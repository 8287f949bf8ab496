/*
 * Finds the start-link token in a message text: the text is trimmed, the first of three forms that
 * matches yields a candidate, and one final check applies the token rules. A failed check does not
 * fall back to another form.
 */
#include "jovix/internal/runner/start_link.h"

namespace jovix::runner {
namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string extract_start_link_token(std::string_view text) {
  text = trim(text);
  std::string_view candidate;
  if (text.starts_with("/start ")) {
    candidate = trim(text.substr(7));
  } else if (text.starts_with("lnk_")) {
    candidate = text;
  } else if (auto at = text.find("start=lnk_"); at != std::string_view::npos) {
    // Skipping six characters drops "start=" but keeps "lnk_".
    std::string_view rest = text.substr(at + 6);
    candidate = trim(rest.substr(0, rest.find_first_of("& \t\r\n")));
  } else {
    return {};
  }
  if (!candidate.starts_with("lnk_") || candidate.size() > 64 ||
      candidate.find_first_of(" \t\r\n&?") != std::string_view::npos)
    return {};
  return std::string(candidate);
}

}  // namespace jovix::runner
