/*
 * Builds one line of text for a shell to parse, with each value quoted on its own. The program's
 * path picks the shell form; the valid environment pairs, the program and the arguments then
 * follow in that order.
 */
#include "desktop/composer/terminal_command.h"

namespace mirvane::desktop {

namespace {

bool powershell_form(std::string_view program) {
  // The size check keeps the index in range for an empty or one-letter path; "C:/x" counts by its
  // colon alone.
  return program.find('\\') != std::string_view::npos || (program.size() > 1 && program[1] == ':');
}

// "'" + x + "'", each "'" inside doubled (PowerShell) or closed, escaped
// and reopened (POSIX).
std::string single_quote(std::string_view x, bool powershell) {
  std::string out = "'";
  for (char c : x) {
    if (c != '\'') {
      out += c;
    } else {
      out += powershell ? "''" : "'\\''";
    }
  }
  return out + "'";
}

bool environment_name(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // A digit is refused only in first place: "X1" passes, "1X" does not.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::string terminal_command_line(const std::optional<std::string>& device, std::string_view program,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::pair<std::string, std::string>>& environment) {
  // The form follows the program's path; a device changes nothing else.
  (void)device;
  const bool ps = powershell_form(program);
  std::string line;
  for (const auto& [name, value] : environment) {
    if (!environment_name(name)) continue;
    // In PowerShell an assignment is a statement of its own, ended by ";"; in POSIX it is a prefix
    // that sets the variable for this one command.
    if (ps) {
      line += "$env:" + name + "=" + single_quote(value, true) + "; ";
    } else {
      line += name + "=" + single_quote(value, false) + " ";
    }
  }
  // Without "&" PowerShell would take the quoted program as a string to print, not as a command to
  // run.
  if (ps) line += "& ";
  line += single_quote(program, ps);
  for (const auto& a : arguments) line += " " + single_quote(a, ps);
  return line;
}

}  // namespace mirvane::desktop
