/*
 * Turns the words given as option values into typed values, wording an error for whatever does not
 * parse, and adds small helpers over a call's arguments. The row reader in the header picks the
 * value function by the row's kind and stops at the first error it gets back.
 */
#include "cli/automation_options.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "cli/cli_options.h"
#include "cli/cli_values.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "platform/process.h"

namespace mirvane::cli {

base::Result<double> automation_number(std::string_view option, const std::string& value) {
  auto n = parse_number(value);
  if (!n) return base::Error(core::i18n_translate_fmt("{name} expects a number", {{"name", std::string(option)}}));
  return *n;
}

// `bad` is the whole untranslated message, so a table row can hold it as a plain constant; it is
// translated here, when the error is made.
base::Result<uint64_t> automation_integer(std::string_view bad, const std::string& value) {
  auto n = base::parse_u64_decimal(value);
  if (!n) return base::Error(core::i18n_translate_owned(bad));
  return *n;
}

base::Result<uint64_t> automation_element(const std::string& value) {
  auto n = parse_element_index(value);
  if (!n) return base::Error(core::i18n_translate_owned("--element expects an integer"));
  return *n;
}

base::Result<base::codec::Value> automation_json(const std::string& value) { return base::codec::parse_value(value); }

base::Error automation_option_error(const base::OptionItem& item) {
  return base::Error(option_error_text(item, "unknown option {word}", "{name} needs a value"));
}

// The number exception in the last field is what lets `scroll -300` arrive as a positional.
base::OptionGrammar automation_grammar(std::span<const base::DeclaredOption> declared) {
  return base::OptionGrammar{declared, true, false, base::UnknownOption::error, false, option_word_unless_number};
}

// With nothing returned, the caller falls back on its own default session. "42" gives "thread:42".
std::optional<std::string> automation_thread_session() {
  auto thread = platform::get_env("MIRVANE_THREAD");
  if (!thread || !base::is_valid_utf8(*thread)) return std::nullopt;
  return "thread:" + *thread;
}

void set_arg(base::codec::Value& args, std::string_view key, base::codec::Value v) {
  args.set(std::string(key), std::move(v));
}

bool has_arg(const base::codec::Value& args, std::string_view key) { return args.find(key) != nullptr; }

std::string text_member(const base::codec::Value& v, std::string_view key) {
  const base::codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

}  // namespace mirvane::cli
