/*
 * Turns a command's words into items in one left-to-right pass, with a cursor that only moves
 * forward. next() classifies one word per round of its loop, looking spellings up with find(), and
 * parse_options drains a reader into a ParsedOptions that is then queried by id. Two flags last
 * between calls of next(): one makes every later word a positional, the other ends the reading for
 * good.
 */
#include "base/options.h"

namespace mirvane::base {

bool is_help_option(std::string_view word) { return word == "-h" || word == "--help"; }

bool dashed_word(std::string_view word) { return !word.empty() && word.front() == '-'; }

bool double_dashed_word(std::string_view word) { return word.starts_with("--"); }

OptionReader::OptionReader(const std::vector<std::string>& words, const OptionGrammar& grammar, size_t from)
    : words_(words), grammar_(grammar), at_(from) {}

const DeclaredOption* OptionReader::find(std::string_view spelling) const {
  for (const auto& opt : grammar_.options)
    for (auto name : opt.names)
      if (name == spelling) return &opt;
  return nullptr;
}

std::optional<OptionItem> OptionReader::next() {
  while (!done_ && at_ < words_.size()) {
    const std::string& w = words_[at_++];
    OptionItem item;
    item.word = w;
    if (only_positionals_) return item;
    if (grammar_.double_dash_ends && w == "--") {
      only_positionals_ = true;
      continue;
    }
    const DeclaredOption* opt = find(w);
    if (!opt) {
      // The whole word was tried first, so a declared spelling that itself contains '=' wins. The
      // split is at the first '=': "--thread=a=b" gives "a=b". An option without inline_value
      // leaves opt null, and the word goes on as an undeclared one.
      if (size_t eq = w.find('='); eq != std::string::npos) {
        const DeclaredOption* joined = find(std::string_view(w).substr(0, eq));
        if (joined && joined->inline_value) {
          opt = joined;
          item.word = w.substr(0, eq);
          item.value = w.substr(eq + 1);
        }
      }
    }
    if (opt) {
      item.kind = OptionItem::Kind::option;
      item.id = opt->id;
      item.declared = opt;
      item.name = opt->canonical.empty() ? item.word : std::string(opt->canonical);
      // An inline value, even an empty one, keeps the next word from being taken.
      if (opt->takes_value && !item.value) {
        if (at_ >= words_.size()) {
          if (grammar_.missing_value_skipped) continue;
          item.kind = OptionItem::Kind::missing_value;
          done_ = true;
          return item;
        }
        item.value = words_[at_++];
      }
      if (opt->stops) done_ = true;
      return item;
    }
    // A null is_option_word makes every undeclared word a positional.
    if (grammar_.is_option_word && grammar_.is_option_word(w)) {
      if (grammar_.unknown == UnknownOption::skip) continue;
      if (grammar_.unknown == UnknownOption::error) {
        item.kind = OptionItem::Kind::unknown_option;
        done_ = true;
        return item;
      }
      return item;
    }
    if (grammar_.first_positional_ends) only_positionals_ = true;
    return item;
  }
  return std::nullopt;
}

bool ParsedOptions::has(int id) const {
  for (const auto& o : options)
    if (o.id == id) return true;
  return false;
}

std::optional<std::string> ParsedOptions::last(int id) const {
  std::optional<std::string> v;
  // Each match overwrites, valued or not: "--watch=false --watch" gives nothing, which has() tells
  // apart from an option never typed.
  for (const auto& o : options)
    if (o.id == id) v = o.value;
  return v;
}

std::vector<std::string> ParsedOptions::all(int id) const {
  std::vector<std::string> out;
  for (const auto& o : options)
    if (o.id == id && o.value) out.push_back(*o.value);
  return out;
}

ParsedOptions parse_options(const std::vector<std::string>& words, const OptionGrammar& grammar, size_t from) {
  ParsedOptions out;
  OptionReader reader(words, grammar, from);
  while (auto item = reader.next()) {
    if (item->is_error()) {
      out.error = std::move(*item);
      break;
    }
    if (item->kind == OptionItem::Kind::positional) {
      out.positionals.push_back(std::move(item->word));
      continue;
    }
    // Errors and positionals are dealt with above, so declared is set here. A stopping option ends
    // the reading, so no later item overwrites true.
    out.stopped = item->declared->stops;
    out.options.push_back(std::move(*item));
  }
  return out;
}

}  // namespace mirvane::base
