// The option parser of the sub-commands: "-name value", "--name value" and
// "--name=value" for texts, "--name" (or "--name=true|false") for switches.
// Parsing stops at the first argument that is not an option, or after "--".
#pragma once

#include "base/result.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jovix::cmd {

class OptionSet {
 public:
  explicit OptionSet(std::string name) : name_(std::move(name)) {}

  void text(std::string name, std::string default_value, std::string help);
  void flag(std::string name, std::string help);

  // Parses `args`. An unknown option or a missing value is an error that
  // names the option ("flag provided but not defined: -x"); the caller
  // prints it with usage().
  mirvane::base::Status parse(const std::vector<std::string>& args);

  const std::string& get(const std::string& name) const { return values_.at(name); }
  bool is_set(const std::string& name) const { return values_.at(name) == "true"; }
  // The arguments after the options.
  const std::vector<std::string>& rest() const { return rest_; }

  // "Usage of NAME:" and one entry per option with its help text.
  std::string usage() const;

 private:
  struct Option {
    std::string name, default_value, help;
    bool is_flag = false;
  };
  std::string name_;
  std::vector<Option> options_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> rest_;
};

}  // namespace jovix::cmd
