/*
 * Turns a tool call's name and arguments into a title, detail and path through ordered checks in
 * which the first match wins. Script tools and browser or computer tools are tried first and give
 * a complete answer. For other calls the path and detail are gathered from the arguments, and then
 * the title is chosen from the name's prefix, words inside the name, the "kind" argument and last
 * a test for a shell command. A name that fits no rule becomes the title itself. Reordering the
 * checks changes results, because one name can fit several.
 */
#include "core/model/threads/tool_describe.h"

#include "core/model/threads/text.h"

#include <algorithm>
#include <array>

namespace mirvane::core {

namespace {

using base::codec::Value;

const Value* member(const Value& input, std::string_view key) {
  return input.is_object() ? input.find(key) : nullptr;
}

// True for a value of any type: {"command": null} still counts as having a command, although
// string_key finds no string there.
bool present(const Value& input, std::string_view key) { return member(input, key) != nullptr; }

const std::string* string_key(const Value& input, std::string_view key) {
  auto* v = member(input, key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

std::string ascii_lower(std::string_view s) {
  // The families matched below are ASCII words; no non-ASCII character
  // lower-cases into a run of ASCII letters, so ASCII lower-casing decides
  // exactly as full Unicode lower-casing would.
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Space and the range from tab to carriage return, independent of the locale and well defined for
// bytes above 127.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view after_last(std::string_view s, std::string_view sep) {
  auto at = s.rfind(sep);
  return at == std::string_view::npos ? s : s.substr(at + sep.size());
}

// Strips server qualifiers, then at most one known prefix.
// "mcp__mirvane_automation__mirvane_browser" is cut after its last "__" to "mirvane_browser";
// "mcp_mirvane_automation_mirvane_computer" has no "__" and loses its prefix to give
// "mirvane_computer".
std::string base_name(std::string_view name) {
  std::string_view b = trim(name);
  b = after_last(b, "__");
  b = after_last(b, ":");
  b = after_last(b, "/");
  b = trim(b);
  for (std::string_view prefix : {"mcp_mirvane_automation_", "mcp_mirvane_tasks_",
                                  "mirvane_automation_", "mirvane_tasks_"}) {
    if (b.starts_with(prefix)) {
      b.remove_prefix(prefix.size());
      break;
    }
  }
  return std::string(b);
}

// The detail of the first usable detail key, cleaned of a shell wrapper and
// surrounding quotes.
std::optional<std::string> detail_from_keys(const Value& input) {
  // The order is the priority: a command is shown rather than its description. A blank value, or
  // one that is neither string nor array, passes the turn to the next key.
  static constexpr std::string_view kKeys[] = {
      "command", "cmd",    "CommandLine", "Command", "pattern",     "Pattern",
      "query",   "Query",  "url",         "Url",     "URL",         "description",
      "Description", "prompt", "Prompt",  "toolSummary"};
  for (auto key : kKeys) {
    auto* v = member(input, key);
    if (!v) continue;
    std::string value;
    if (v->is_string()) {
      value = v->as_string();
    } else if (v->is_array()) {
      bool first = true;
      // Strings are joined with single spaces and other elements skipped, so ["bash","-lc","make
      // build"] becomes "bash -lc make build" and the wrapper check below can recognise it.
      for (const auto& e : v->as_array()) {
        if (!e.is_string()) continue;
        if (!first) value += ' ';
        value += e.as_string();
        first = false;
      }
    } else {
      continue;
    }
    if (trim(value).empty()) continue;
    std::string_view d = value;
    // The wrapper has to go before the quotes, because the quotes surround the script behind it:
    // /bin/zsh -lc "echo hi" first becomes "echo hi" in quotes, then the bare text.
    for (std::string_view w : {"/bin/zsh -lc ", "/bin/bash -lc ", "bash -lc ", "zsh -lc "}) {
      if (d.starts_with(w)) {
        d.remove_prefix(w.size());
        break;
      }
    }
    while (!d.empty() && (d.front() == '\'' || d.front() == '"')) d.remove_prefix(1);
    while (!d.empty() && (d.back() == '\'' || d.back() == '"')) d.remove_suffix(1);
    // This can be an empty string, for example from a command of two single quotes. It still
    // counts as a detail, so the caller's fallbacks to the path or the tool name do not apply.
    return std::string(d);
  }
  return std::nullopt;
}

std::string read_title(const std::optional<std::filesystem::path>& path) {
  return path && is_image_file(*path) ? "View image" : "Read";
}

std::optional<ToolDescription> describe_script(std::string_view name, const Value& input) {
  auto* code = string_key(input, "code");
  // A ".js" name qualifies only with a string "code", while "cua_repl" anywhere in the name is
  // enough by itself. Without code the title is then "Computer" and the detail may stay unset.
  if (!(contains(name, "cua_repl") || (name.ends_with(".js") && code))) return std::nullopt;
  std::string script = code ? *code : std::string();
  ToolDescription d;
  d.title = contains(script, "Browser") || contains(script, "browser") || contains(script, "Tab")
                ? "Browser"
                : "Computer";
  if (auto* title = string_key(input, "title")) d.detail = *title;
  else if (!script.empty()) d.detail = std::string(first_line(script));
  return d;
}

std::optional<ToolDescription> describe_browser_or_computer(const std::string& base,
                                                            const Value& input) {
  bool browser = base == "mirvane_browser" || base.starts_with("browser_");
  bool computer = !browser && (base == "mirvane_computer" || base.starts_with("computer_"));
  if (!browser && !computer) return std::nullopt;
  std::string_view prefix = browser ? "browser_" : "computer_";
  std::string action;
  // The "action" argument wins, then the rest of the name ("browser_click" gives "click"), then
  // the plain family word for a name such as "mirvane_browser".
  if (auto* a = string_key(input, "action")) action = *a;
  else if (base.starts_with(prefix)) action = base.substr(prefix.size());
  else action = browser ? "browser" : "computer";
  ToolDescription d;
  d.title = browser ? "Browser" : "Computer";
  d.detail = action;
  if (browser) {
    // Only the first of these that is a string is appended, so a call with both a url and a text
    // shows the url.
    for (std::string_view key : {"url", "text", "key"}) {
      if (auto* s = string_key(input, key)) {
        *d.detail += " " + *s;
        break;
      }
    }
  } else if (auto* app = string_key(input, "app")) {
    *d.detail += " " + *app;
  }
  return d;
}

}  // namespace

bool is_image_file(const std::filesystem::path& path) {
  auto name = path.filename().native();
  auto dot = name.rfind('.');
  // Only the last path component is searched, so the dot in "dir.png/file" does not count.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp";
}

bool looks_like_shell_command(std::string_view text) {
  std::string_view line = trim(first_line(text));
  // A single word is more likely a tool's name than a command line, so even "npm" alone is
  // refused.
  if (std::none_of(line.begin(), line.end(), is_space)) return false;
  // Only the first command of a chain or pipe is judged: "make test && cd src" passes through
  // "make", while "cd src && make" fails because "cd" is not in the list. When nothing is found,
  // npos keeps the whole line.
  line = line.substr(0, line.find("&&"));
  line = line.substr(0, line.find_first_of("|;"));
  line = trim(line);
  std::string_view word;
  bool found = false;
  while (!line.empty()) {
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    line.remove_prefix(i);
    if (line.empty()) break;
    std::size_t j = 0;
    while (j < line.size() && !is_space(line[j])) ++j;
    auto w = line.substr(0, j);
    line.remove_prefix(j);
    // A word with "=" is taken as an assignment and skipped, unless it starts with "-". "A=1 B=2"
    // therefore runs out of words and is refused.
    if (w.find('=') == std::string_view::npos || w.starts_with("-")) {
      word = w;
      found = true;
      break;
    }
  }
  if (!found) return false;
  auto sep = word.find_last_of("/\\");
  std::string_view program = sep == std::string_view::npos ? word : word.substr(sep + 1);
  // A word ending in a separator leaves no program name; the whole word is used instead and
  // matches nothing in the list.
  if (program.empty() || program == "." || program == "..") program = word;
  static constexpr std::string_view kPrograms[] = {
      "rg", "uv", "go", "sh", "ls", "wc", "tr", "dd", "rm", "cp", "mv", "ln", "ps", "jq", "gh",
      "git", "npm", "npx", "bun", "pip", "zsh", "cat", "sed", "awk", "cut", "pwd", "env", "ssh",
      "scp", "tar", "zip", "pnpm", "yarn", "node", "deno", "make", "bash", "head", "tail", "find",
      "grep", "sort", "uniq", "echo", "stat", "file", "kill", "lsof", "curl", "wget", "diff",
      "brew", "cargo", "rustc", "cmake", "egrep", "xargs", "mkdir", "touch", "chmod", "chown",
      "which", "unzip", "patch", "xcrun", "swift", "python", "rustup", "printf", "docker",
      "python3", "sqlite3", "kubectl", "mirvane", "xcodebuild"};
  return std::find(std::begin(kPrograms), std::end(kPrograms), program) != std::end(kPrograms);
}

ToolDescription tool_item_describe(std::string_view name, const Value& input) {
  // These run before the word checks below, which would otherwise title "browser_read" as "Read".
  if (auto d = describe_script(name, input)) return *d;
  if (auto d = describe_browser_or_computer(base_name(name), input)) return *d;

  ToolDescription d;
  static constexpr std::string_view kPathKeys[] = {
      "file_path", "path", "filePath", "Path", "absolute_path", "AbsolutePath",
      "notebook_path", "target_file", "TargetFile"};
  for (auto key : kPathKeys) {
    if (auto* s = string_key(input, key)) {
      d.path = std::filesystem::path(*s);
      break;
    }
  }
  // Only the first location is used, and only when no path key held a string.
  if (!d.path) {
    if (auto* locs = member(input, "locations");
        locs && locs->is_array() && !locs->as_array().empty()) {
      if (auto* p = string_key(locs->as_array().front(), "path")) d.path = std::filesystem::path(*p);
    }
  }
  d.detail = detail_from_keys(input);
  if (!d.detail && d.path) d.detail = d.path->string();

  bool command_key = present(input, "command") || present(input, "cmd") ||
                     present(input, "CommandLine") || present(input, "Command");
  bool edit_key = false;
  for (std::string_view key : {"Replacement", "Edits", "Content", "Target", "old_string",
                               "new_string", "content", "changes", "Overwrite", "Append"}) {
    edit_key = edit_key || present(input, key);
  }
  std::optional<std::string> kind;
  if (auto* k = string_key(input, "kind")) kind = *k;

  // Fills gaps only: a path or detail from the arguments is kept over the one in the name.
  auto fill_from_name = [&](std::string_view rest) {
    std::string r(trim(rest));
    if (!d.path) d.path = std::filesystem::path(r);
    if (!d.detail) d.detail = r;
  };
  auto usable_rest = [](std::string_view rest) {
    auto r = trim(rest);
    return !r.empty() && r.find('\n') == std::string_view::npos;
  };

  // Returns at once, so words inside the file's path cannot pick the title in the checks below.
  if (name.starts_with("File ") && usable_rest(name.substr(5))) {
    fill_from_name(name.substr(5));
    d.title = edit_key || kind == "edit" ? "Edit" : read_title(d.path);
    return d;
  }
  // Sets no title: "Write out.txt" gets its path here and becomes "Edit" through the word "write"
  // further down.
  for (std::string_view prefix : {"Read ", "Edit ", "Write "}) {
    if (name.starts_with(prefix) && usable_rest(name.substr(prefix.size()))) {
      fill_from_name(name.substr(prefix.size()));
      break;
    }
  }

  std::string lower = ascii_lower(name);
  auto has = [&](std::initializer_list<std::string_view> parts) {
    for (auto p : parts) {
      if (contains(lower, p)) return true;
    }
    return false;
  };
  // A command key outranks the name, so even a tool called "Read" is titled "Run" when it has one.
  // The name serves as detail only when it says more than the title: "run_shell_command" does,
  // "shell" does not.
  if (has({"bash", "shell", "command", "exec"}) || command_key) {
    d.title = "Run";
    bool bare = lower == "command" || lower == "execute" || lower == "shell" || lower == "bash" ||
                lower == "exec";
    if (!d.detail && !bare) d.detail = std::string(name);
    return d;
  }
  if (has({"edit", "write", "replace", "patch", "file_change"})) { d.title = "Edit"; return d; }
  if (has({"image_gen", "imagegen"})) { d.title = "Generate image"; return d; }
  if (has({"imageview", "view_image"})) { d.title = "View image"; return d; }
  // "view" must be the whole name, so a name like "review" does not count as reading.
  if (has({"read"}) || lower == "view") { d.title = read_title(d.path); return d; }
  if (has({"fetch", "web"})) { d.title = "Web"; return d; }
  if (has({"grep", "glob", "search"})) { d.title = "Search"; return d; }
  if (has({"todo", "update_steps"})) { d.title = "Update todos"; return d; }

  if (kind == "edit" || kind == "move" || kind == "delete") { d.title = "Edit"; return d; }
  if (kind == "execute") {
    d.title = "Run";
    if (!d.detail && lower != "execute") d.detail = std::string(name);
    return d;
  }
  // An edit key alone is too weak a sign, since "content" can occur in other calls; it needs a
  // path beside it. It ranks above the search, fetch and read kinds.
  if (edit_key && d.path) { d.title = "Edit"; return d; }
  if (kind == "search") { d.title = "Search"; return d; }
  if (kind == "fetch") { d.title = "Web"; return d; }
  if (kind == "read") { d.title = read_title(d.path); return d; }

  // Reached only without a detail, so a name such as "git status" can serve as the command line
  // without hiding anything from the arguments.
  if (!d.detail && looks_like_shell_command(name)) {
    d.title = "Run";
    d.detail = std::string(name);
    return d;
  }
  d.title = std::string(name);
  return d;
}

}  // namespace mirvane::core
