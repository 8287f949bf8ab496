/*
 * Writes a filled form as text, one line per field that has a value. Each field's value is settled
 * first, from what the user entered or else the default, and then decides whether the field gives
 * a line, is left out or, if required, cancels the whole answer.
 */
#include "core/model/ui_cards/form_answer.h"

#include "base/ascii.h"
#include "core/model/white_space.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace mirvane::core {

namespace {

// A toggle comes out as "true" or "false" and so is not empty: it gives a line even when off, and
// satisfies a required field.
std::string field_value(const FormField& f, const std::map<std::string, std::string>& texts,
                        const std::map<std::string, bool>& toggles) {
  if (f.kind == FormFieldKind::toggle) {
    if (auto it = toggles.find(f.name); it != toggles.end()) return it->second ? "true" : "false";
    const std::string d = base::ascii_lower(f.default_value);
    return d == "1" || d == "on" || d == "yes" || d == "true" ? "true" : "false";
  }
  // An entry replaces the default even when blank, so a user can clear a prefilled field.
  if (auto it = texts.find(f.name); it != texts.end())
    return std::string(trim_white_space(it->second));
  return std::string(trim_white_space(f.default_value));
}

}  // namespace

std::optional<std::string> form_answer_text(const FormCardData& form,
                                            const std::map<std::string, std::string>& texts,
                                            const std::map<std::string, bool>& toggles) {
  std::vector<std::string> lines;
  for (const auto& f : form.fields) {
    const std::string value = field_value(f, texts, toggles);
    if (value.empty()) {
      if (f.required) return std::nullopt;
      continue;
    }
    // A blank label is replaced by the trimmed name, while the brackets show the name exactly as
    // it is, since that is the field's identifier.
    const std::string_view label = trim_white_space(f.label);
    lines.push_back(fmt::format("- {} ({}): {}", label.empty() ? trim_white_space(f.name) : label,
                                f.name, value));
  }
  // Without this check a title would be sent with nothing under it.
  if (lines.empty()) return std::nullopt;
  const std::string_view title = trim_white_space(form.title);
  std::string body = fmt::format("{}", fmt::join(lines, "\n"));
  if (title.empty()) return body;
  return fmt::format("{}:\n{}", title, body);
}

}  // namespace mirvane::core
