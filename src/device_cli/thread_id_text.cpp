/*
 * Turns typed text into a thread id through one parser, so that the optional and the failing form
 * accept exactly the same texts.
 */
#include "device_cli/thread_id_text.h"

#include "base/ascii.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::core {

std::optional<std::uint64_t> thread_id_from_text(std::string_view text) {
  return base::parse_u64_decimal(text);
}

base::Result<std::uint64_t> parse_thread_id(std::string_view text) {
  if (auto id = thread_id_from_text(text)) return *id;
  return base::Error(
      i18n_translate_fmt("{text} is not a thread id (see `mirvane threads`)", {{"text", text}}));
}

}  // namespace mirvane::core
