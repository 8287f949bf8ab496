// The options of the automation commands (browser, computer): each command
// declares a table of rows, every row naming a field of the command's own
// options record and how its value is read; one reader fills the record
// through base::OptionReader and words every error the same way.
#pragma once

#include "base/codec/value.h"
#include "base/options.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::cli {

template <class O>
struct AutomationOption {
  using Text = std::optional<std::string> O::*;
  using Number = std::optional<double> O::*;  // a decimal float (parse_number)
  using Flag = bool O::*;
  // An unsigned decimal; `bad` is the error for anything else.
  struct Integer {
    std::optional<uint64_t> O::*field;
    std::string_view bad;
  };
  // An element index ("12", "[12]").
  struct Element {
    std::optional<uint64_t> O::*field;
  };
  // A JSON value.
  struct Json {
    std::optional<base::codec::Value> O::*field;
  };
  // A flag setting a yes/no to `value` ("--screenshot", "--no-screenshot").
  struct Tri {
    std::optional<bool> O::*field;
    bool value;
  };
  // A value the command reads itself; an error is its own words.
  struct Custom {
    base::Status (*read)(O& options, const std::string& value);
  };
  struct Help {};
  using Kind = std::variant<Text, Number, Flag, Integer, Element, Json, Tri, Custom, Help>;

  std::string_view name;
  Kind kind;
  std::string_view canonical = {};  // the name errors use; `name` when empty

  bool takes_value() const {
    return !std::holds_alternative<Flag>(kind) && !std::holds_alternative<Tri>(kind) &&
           !std::holds_alternative<Help>(kind);
  }
};

// The reading of each kind of value, and its error, in the commands' words.
base::Result<double> automation_number(std::string_view option, const std::string& value);
base::Result<uint64_t> automation_integer(std::string_view bad, const std::string& value);
base::Result<uint64_t> automation_element(const std::string& value);
base::Result<base::codec::Value> automation_json(const std::string& value);
// The error of a reading error item (an unknown option, a missing value).
base::Error automation_option_error(const base::OptionItem& item);
// The commands' grammar over `declared`: "--" ends the options, an unknown
// dashed word other than a number is an error.
base::OptionGrammar automation_grammar(std::span<const base::DeclaredOption> declared);

// Reads args[from...] into `o` and `positionals` by `rows`. True when a
// help request was read (reading stops there).
template <class O>
base::Result<bool> read_automation_options(const std::vector<std::string>& args, size_t from,
                                           std::span<const AutomationOption<O>> rows, O& o,
                                           std::vector<std::string>& positionals) {
  using Row = AutomationOption<O>;
  std::vector<base::DeclaredOption> declared;
  for (const Row& r : rows) {
    base::DeclaredOption opt{static_cast<int>(&r - rows.data()), {r.name}};
    opt.takes_value = r.takes_value();
    opt.inline_value = opt.takes_value;
    opt.stops = std::holds_alternative<typename Row::Help>(r.kind);
    opt.canonical = r.canonical;
    declared.push_back(std::move(opt));
  }
  const base::OptionGrammar grammar = automation_grammar(declared);
  base::OptionReader reader(args, grammar, from);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      positionals.push_back(std::move(item->word));
      continue;
    }
    if (item->is_error()) return automation_option_error(*item);
    const Row& row = rows[item->id];
    if (std::holds_alternative<typename Row::Help>(row.kind)) return true;
    if (auto* flag = std::get_if<typename Row::Flag>(&row.kind)) {
      o.*(*flag) = true;
    } else if (auto* tri = std::get_if<typename Row::Tri>(&row.kind)) {
      o.*(tri->field) = tri->value;
    } else if (auto* text = std::get_if<typename Row::Text>(&row.kind)) {
      o.*(*text) = *item->value;
    } else if (auto* number = std::get_if<typename Row::Number>(&row.kind)) {
      MIRVANE_TRY(n, automation_number(item->word, *item->value));
      o.*(*number) = n;
    } else if (auto* integer = std::get_if<typename Row::Integer>(&row.kind)) {
      MIRVANE_TRY(n, automation_integer(integer->bad, *item->value));
      o.*(integer->field) = n;
    } else if (auto* element = std::get_if<typename Row::Element>(&row.kind)) {
      MIRVANE_TRY(n, automation_element(*item->value));
      o.*(element->field) = n;
    } else if (auto* json = std::get_if<typename Row::Json>(&row.kind)) {
      MIRVANE_TRY(v, automation_json(*item->value));
      o.*(json->field) = std::move(v);
    } else if (auto* custom = std::get_if<typename Row::Custom>(&row.kind)) {
      MIRVANE_TRY_STATUS(custom->read(o, *item->value));
    }
  }
  return false;
}

// The default of --session: the thread the command runs in
// (MIRVANE_THREAD, when it is UTF-8), as "thread:<id>".
std::optional<std::string> automation_thread_session();

// The call's arguments as the commands build them: a member set, a member
// asked for, a string member read (empty when missing or no string).
void set_arg(base::codec::Value& args, std::string_view key, base::codec::Value v);
bool has_arg(const base::codec::Value& args, std::string_view key);
std::string text_member(const base::codec::Value& v, std::string_view key);

}  // namespace mirvane::cli
