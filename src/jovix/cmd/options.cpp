/*
 * Holds a sub-command's options and reads its arguments into them. text() and flag() declare an
 * option and store its default, parse() overwrites those values through the base library's
 * OptionReader, and usage() prints the declarations. Options must be declared before parse(),
 * which builds its table from options_. Its error texts follow the wording of Go's flag package.
 */
#include "jovix/cmd/options.h"

#include "base/options.h"

#include <string_view>

namespace jovix::cmd {

using mirvane::base::make_error;

// The default goes into values_ at once, so get() works for an option that the arguments leave
// out. The map is filled first because the next line moves both strings away.
void OptionSet::text(std::string name, std::string default_value, std::string help) {
  values_[name] = default_value;
  options_.push_back({std::move(name), std::move(default_value), std::move(help), false});
}

void OptionSet::flag(std::string name, std::string help) {
  values_[name] = "false";
  options_.push_back({std::move(name), "false", std::move(help), true});
}

namespace {

// Go's flag words: "-x" and "--x", never a lone "-".
bool flag_word(std::string_view w) { return w.size() >= 2 && w[0] == '-'; }

// The name of a flag word: its dashes and any "=value" cut off.
std::string flag_name(std::string_view w) {
  // Needs a word of two or more characters, because w[1] is read. "--db=x=y" loses two dashes and
  // is cut at the first "=", giving "db"; without "=" find returns npos and the whole body stays.
  std::string_view body = w.substr(w[1] == '-' ? 2 : 1);
  return std::string(body.substr(0, body.find('=')));
}

bool truthy(std::string_view v) {
  return v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True";
}

bool falsy(std::string_view v) {
  return v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False";
}

}  // namespace

mirvane::base::Status OptionSet::parse(const std::vector<std::string>& args) {
  namespace base = mirvane::base;
  // Each option under both its spellings, and the help request.
  const int help = static_cast<int>(options_.size());
  std::vector<std::string> spellings;
  // Room for exactly the strings pushed below, two per option and four for help, so they never
  // move.
  spellings.reserve(2 * options_.size() + 4);
  for (const Option& o : options_) {
    spellings.push_back("-" + o.name);
    spellings.push_back("--" + o.name);
  }
  for (const char* h : {"-h", "--h", "-help", "--help"}) spellings.emplace_back(h);
  std::vector<base::DeclaredOption> declared;
  for (std::size_t i = 0; i < options_.size(); ++i)
    declared.push_back({static_cast<int>(i), {spellings[2 * i], spellings[2 * i + 1]}, !options_[i].is_flag, true});
  // Help takes the id one past the last option, so it must be told apart before an id is used as
  // an index into options_.
  declared.push_back({help, {spellings.end() - 4, spellings.end()}, false, true});
  const base::OptionGrammar grammar{declared, true, true, base::UnknownOption::error, false, flag_word};

  // Only rest_ is reset. values_ keeps what earlier options wrote, also when a later argument
  // makes parse() fail.
  rest_.clear();
  base::OptionReader reader(args, grammar);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      rest_.push_back(std::move(item->word));
      continue;
    }
    if (item->kind == base::OptionItem::Kind::unknown_option) {
      const std::string& a = item->word;
      const std::string_view body = std::string_view(a).substr(a[1] == '-' ? 2 : 1);
      // "---db" leaves "-db" and "-=x" leaves "=x": neither starts with a name, so the syntax is
      // blamed, not an unknown option.
      if (body.empty() || body[0] == '-' || body[0] == '=') return make_error("bad flag syntax: {}", a);
      return make_error("flag provided but not defined: -{}", flag_name(a));
    }
    const std::string& name = item->id == help ? item->word : options_[static_cast<std::size_t>(item->id)].name;
    if (item->kind == base::OptionItem::Kind::missing_value) return make_error("flag needs an argument: -{}", name);
    if (item->id == help) return make_error("flag: help requested");
    if (!options_[static_cast<std::size_t>(item->id)].is_flag) {
      values_[name] = std::move(*item->value);
      continue;
    }
    // A bare switch carries no value and counts as "true". Both branches store one fixed spelling,
    // because is_set() compares with exactly "true".
    const std::string value = item->value.value_or("true");
    if (truthy(value)) values_[name] = "true";
    else if (falsy(value)) values_[name] = "false";
    else return make_error("invalid boolean value \"{}\" for -{}", value, name);
  }
  return {};
}

std::string OptionSet::usage() const {
  std::string out = "Usage of " + name_ + ":\n";
  for (const Option& o : options_) {
    out += "  -" + o.name + (o.is_flag ? "" : " string") + "\n    \t" + o.help;
    if (!o.is_flag && !o.default_value.empty()) out += " (default \"" + o.default_value + "\")";
    out += "\n";
  }
  return out;
}

}  // namespace jovix::cmd
