/*
 * Answers two exact method names and two name prefixes with a translated text, and gives `nullopt`
 * for other methods so the caller can go on.
 */
#include "core/hub/methods_not_built.h"

#include "core/i18n/i18n.h"

namespace mirvane::core {

std::optional<HubReply> method_not_built(std::string_view method) {
  const bool absent = method == "usage.snapshot" || method == "automation.config" || method.starts_with("browser.") ||
                      method.starts_with("connectors.");
  if (!absent) return std::nullopt;
  return HubReply(i18n_translate_fmt("{method} is not available in this build yet", {{"method", method}}));
}

}  // namespace mirvane::core
