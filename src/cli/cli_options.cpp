#include "cli/cli_options.h"

#include "cli/cli_values.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>

namespace mirvane::cli {

namespace {

// The name between the first "{" and the "}" after it.
std::string_view placeholder(std::string_view text) {
  const size_t open = text.find('{');
  const size_t close = open == std::string_view::npos ? open : text.find('}', open);
  if (close == std::string_view::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

std::string filled(std::string_view text, std::string_view value) {
  const std::string_view name = placeholder(text);
  if (name.empty()) return core::i18n_translate_owned(text);
  return core::i18n_translate_fmt(text, {{name, value}});
}

}  // namespace

SubcommandChoice choose_subcommand(const std::vector<std::string>& words, std::span<const std::string_view> subs,
                                   std::string_view fallback) {
  SubcommandChoice out;
  out.sub = std::string(fallback);
  if (words.size() < 2) return out;
  const std::string& first = words[1];
  if (base::is_help_option(first)) {
    out.help = true;
  } else if (std::find(subs.begin(), subs.end(), first) != subs.end()) {
    out.sub = first;
    out.from = 2;
  } else if (!first.starts_with("-")) {
    out.unknown = first;
  }
  return out;
}

std::string option_error_text(const base::OptionItem& error, std::string_view unknown,
                              std::string_view missing) {
  switch (error.kind) {
    case base::OptionItem::Kind::unknown_option:
      return filled(unknown, error.word);
    case base::OptionItem::Kind::missing_value:
      return filled(missing, error.name);
    default:
      return {};
  }
}

bool option_word_unless_number(std::string_view word) { return base::dashed_word(word) && !parse_number(word); }

bool flag_given(const std::vector<std::string>& words, size_t from, std::string_view flag) {
  const base::DeclaredOption opt[] = {{0, {flag}}};
  const base::OptionGrammar grammar{opt, false, false, base::UnknownOption::skip};
  return base::parse_options(words, grammar, from).has(0);
}

}  // namespace mirvane::cli
