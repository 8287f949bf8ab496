/*
 * Builds display texts for efforts, models and agents from the raw values an agent reports. The
 * functions are independent of each other and keep no state; values they do not recognise are
 * shown nearly as they came.
 */
#include "desktop/composer/model_names.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

#include <QString>

#include <array>
#include <utility>

namespace mirvane::desktop {

std::string effort_label(const std::optional<std::string>& effort) {
  if (!effort) return std::string(core::i18n_translate("Auto"));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKnown{{
      {"minimal", "Minimal"},
      {"low", "Low"},
      {"medium", "Medium"},
      {"high", "High"},
      {"xhigh", "Extra High"},
      {"max", "Max"},
  }};
  // The match is exact, so "XHIGH" is not known and goes on to the fallback below.
  for (const auto& [value, label] : kKnown)
    if (*effort == value) return std::string(core::i18n_translate(label));
  if (effort->empty()) return {};
  char32_t first = 0;
  const size_t n = base::utf8_decode_at(*effort, 0, first);
  if (n == 0) return *effort;
  // Works on a string because upper-casing can lengthen it: "ßig" becomes "SSig".
  const QString upper = QString::fromUcs4(&first, 1).toUpper();
  return upper.toStdString() + effort->substr(n);
}

std::string model_display_name(std::string_view agent, std::string_view name, std::string_view id,
                               std::string_view description) {
  const std::string_view label = name.empty() ? id : name;
  if (agent == "claude") {
    const size_t cut = description.find(" \u00b7 ");
    const std::string_view head = cut == std::string_view::npos ? description : description.substr(0, cut);
    // Name "Alpha" with description "Alpha 2 · fast" gives "Claude Alpha 2".
    if (label.find('(') == std::string_view::npos && head.starts_with(label)) return "Claude " + std::string(head);
  }
  // The order matters: a space in front of trailing zero width spaces is not at the end yet, so it
  // survives.
  std::string out(base::trim_unicode_space(label));
  static constexpr std::string_view kZwsp = "\u200b";
  while (out.ends_with(kZwsp)) out.resize(out.size() - kZwsp.size());
  return out;
}

std::string agent_model_label(std::string_view agent, std::string_view model) {
  if (model.empty() || base::eq_ignore_ascii_case(model, agent)) return std::string(agent);
  // The length check comes first, so that the index is in range. The space keeps "Claude-Opus"
  // from counting as already prefixed by "Claude".
  if (model.size() > agent.size() && model[agent.size()] == ' ' &&
      base::eq_ignore_ascii_case(model.substr(0, agent.size()), agent))
    return std::string(model);
  return std::string(agent) + " \u00b7 " + std::string(model);
}

}  // namespace mirvane::desktop
