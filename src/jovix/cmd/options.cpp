#include "jovix/cmd/options.h"

#include <algorithm>

namespace jovix::cmd {

using mirvane::base::make_error;

void OptionSet::text(std::string name, std::string default_value, std::string help) {
  values_[name] = default_value;
  options_.push_back({std::move(name), std::move(default_value), std::move(help), false});
}

void OptionSet::flag(std::string name, std::string help) {
  values_[name] = "false";
  options_.push_back({std::move(name), "false", std::move(help), true});
}

mirvane::base::Status OptionSet::parse(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      return {};
    }
    if (a == "--") {
      rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return {};
    }
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return make_error("bad flag syntax: {}", a);
    std::string name = body;
    std::optional<std::string> value;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    if (name == "h" || name == "help") return make_error("flag: help requested");
    auto it = std::find_if(options_.begin(), options_.end(),
                           [&](const Option& o) { return o.name == name; });
    if (it == options_.end()) return make_error("flag provided but not defined: -{}", name);
    if (it->is_flag) {
      if (!value) value = "true";
      if (*value == "1" || *value == "t" || *value == "T" || *value == "true" ||
          *value == "TRUE" || *value == "True") {
        values_[name] = "true";
      } else if (*value == "0" || *value == "f" || *value == "F" || *value == "false" ||
                 *value == "FALSE" || *value == "False") {
        values_[name] = "false";
      } else {
        return make_error("invalid boolean value \"{}\" for -{}", *value, name);
      }
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return make_error("flag needs an argument: -{}", name);
      value = args[++i];
    }
    values_[name] = *value;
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
