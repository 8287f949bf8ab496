/*
 * Judges whether a shell command or argument vector only inspects, then rewrites an accepted one
 * so that its git calls run guarded. Arguments flow through read_only_segments, which cuts them
 * into pipeline segments, and is_read_only_command, which needs segment_read_only to accept each
 * of them by the rule of its command name. harden_read_only_exec_in cuts the same arguments again,
 * adds the guard words to each git segment, and rebuilds the command from the words' source text
 * or the argv from their values. It does not repeat the judgement, so is_read_only_command has to
 * come first. The functions share no mutable state: the static tables are only read.
 */
#include "zorbel/base_names.h"
#include "zorbel/machine/readonly_command.h"

#include "platform/git_guard.h"
#include "zorbel/shell_quote.h"

#include <algorithm>
#include <array>
#include <set>

namespace zorbel {

namespace fs = std::filesystem;

namespace {

// substr clamps to the length of `s`, so a string shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Asked only about characters outside quotes: the quote cases of the tokenizer append their text
// without coming here, so `'*'` stays a plain word.
bool is_glob(char c) { return c == '*' || c == '?' || c == '['; }

}  // namespace

// One pass over the text, with `word` collecting the value the shell would see and the flags
// describing the word being read. `grep "a b" f | wc -l` gives two segments; the second word of
// the first has text `a b` and source `"a b"`. Any character whose meaning is not modelled here
// ends in nullopt.
std::optional<std::vector<CommandSegment>> split_read_only_command(std::string_view cmd) {
  std::vector<CommandSegment> segments(1);
  std::string word, source;
  // `started` is separate from `word` being empty, so that `""` still yields an empty argument
  // while a run of blanks yields none.
  bool started = false, redirect = false, quoted = false, globs = false, tilde = false;
  size_t word_begin = 0;

  // Closes the word that ends before offset `end` and files it as a word or a redirection. False
  // means a redirection that is not allowed, and the callers then reject the whole command.
  auto end_word = [&](size_t end) -> bool {
    if (!started) return true;
    // The slice keeps the quotes as typed, so putting sources back together with spaces gives the
    // shell the same words again.
    source = std::string(cmd.substr(word_begin, end - word_begin));
    if (redirect) {
      // A redirection must be one of the two harmless ones, written without
      // quotes: with a quoted part the shell reads it differently from what
      // was judged ("2'>'&1" runs a command "1" in the background).
      if (quoted || (word != "2>&1" && word != "2>/dev/null")) return false;
      segments.back().redirections.push_back(source);
    } else {
      segments.back().words.push_back(ShellWord{word, source, globs, tilde});
    }
    word.clear();
    started = redirect = quoted = globs = tilde = false;
    return true;
  };
  // Only the first character of a word sets `word_begin`; later pieces, as in `a"b"c`, join the
  // same word.
  auto start_word = [&](size_t at) {
    if (!started) {
      started = true;
      word_begin = at;
    }
  };

  for (size_t i = 0; i < cmd.size(); ++i) {
    char c = cmd[i];
    switch (c) {
      case ' ':
      case '\t':
        if (!end_word(i)) return std::nullopt;
        break;
      // Outside quotes these would separate commands, expand, substitute, escape or read from a
      // file. The whole command is refused rather than interpreted, so even `\(` for find does not
      // pass; `'('` does.
      case '\n':
      case '\r':
      case '!':
      case '$':
      case '(':
      case ')':
      case ';':
      case '<':
      case '\\':
      case '`':
      case '{':
      case '}':
        return std::nullopt;
      case '#':
        // A `#` starts a comment only at the beginning of a word; within one, as in `a#b`, it is
        // an ordinary character.
        if (!started) return std::nullopt;
        word += c;
        break;
      case '"': {
        start_word(i);
        quoted = true;
        size_t close = cmd.find('"', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        for (size_t j = i + 1; j < close; ++j) {
          char q = cmd[j];
          // Double quotes leave these characters active in a shell, so the value could differ from
          // the text collected here. Single quotes have no such check because nothing expands
          // inside them.
          if (q == '!' || q == '$' || q == '\\' || q == '`') return std::nullopt;
          word += q;
        }
        i = close;
        break;
      }
      case '\'': {
        start_word(i);
        quoted = true;
        size_t close = cmd.find('\'', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        word.append(cmd.substr(i + 1, close - i - 1));
        i = close;
        break;
      }
      case '&':
      case '>':
        // Both characters join the current word and mark it as a redirection, so that end_word can
        // compare it whole: `2>&1` passes. `ls &`, `a && b` and `ls >out` leave the words `&`,
        // `&&` and `>out`, which it refuses.
        start_word(i);
        redirect = true;
        word += c;
        break;
      case '|':
        if (!end_word(i)) return std::nullopt;
        // A pipe needs a command before it. A segment holding only a redirection has no words
        // either and is refused here or, for the last segment, after the loop.
        if (segments.back().words.empty()) return std::nullopt;
        // `||` is refused by looking one character ahead. `|&` falls through: its `&` begins a
        // redirection word in the next segment, which end_word rejects.
        if (i + 1 < cmd.size() && cmd[i + 1] == '|') return std::nullopt;
        segments.emplace_back();
        break;
      default:
        // Has to be tested before start_word sets `started`: only a tilde that opens the word
        // counts, so `a~` and `"~"` leave the flag off.
        if (!started && c == '~') tilde = true;
        start_word(i);
        if (is_glob(c)) globs = true;
        word += c;
        break;
    }
  }
  if (!end_word(cmd.size())) return std::nullopt;
  // Catches an empty command as well as a trailing pipe such as `ls |`.
  if (segments.back().words.empty()) return std::nullopt;
  return segments;
}

// An operand would name a branch to create, so anything but the listed options fails, even a
// pattern after `--list`. With no arguments all_of is true, and plain `git branch` passes as a
// listing.
bool git_branch_args_read_only(const std::vector<std::string>& args) {
  // The tables here are never destroyed: a tool call still being checked
  // on the runtime while the process exits must not read a freed one.
  static const std::set<std::string_view>& ok = *new std::set<std::string_view>{"-a",     "-r",     "-v",        "-vv",
                                                "--all",  "--list", "--remotes", "--show-current"};
  return std::all_of(args.begin(), args.end(), [](const auto& a) { return ok.count(a) > 0; });
}

// `git tag v1` would create a tag, so operands are refused here too, and a pattern after `-l` with
// them. No arguments pass.
bool git_tag_args_read_only(const std::vector<std::string>& args) {
  return std::all_of(args.begin(), args.end(), [](const auto& a) { return a == "-l" || a == "--list"; });
}

// Refuses subcommands such as `add` or `set-url` simply because they are not one of the two
// verbose options.
bool git_remote_args_read_only(const std::vector<std::string>& args) {
  return std::all_of(args.begin(), args.end(),
                     [](const auto& a) { return a == "-v" || a == "--verbose"; });
}

namespace {

using Args = std::vector<std::string>;

// Commands that pass with any arguments.
const std::set<std::string_view>& free_commands() {
  // A name added here passes with any arguments, globs included. `ps` and `jq` are listed too, but
  // segment_read_only sends them to their own rules before it looks at this table.
  static const std::set<std::string_view>& names = *new std::set<std::string_view>{
      "ls",       "pwd",     "cat",      "head",      "tail",   "wc",     "stat",     "du",
      "df",       "grep",    "egrep",    "fgrep",     "which",  "whereis", "whoami",  "id",
      "uname",    "sw_vers", "mdfind",   "mdls",      "cut",    "tr",     "echo",     "printf",
      "basename", "dirname", "realpath", "readlink",  "ps",     "uptime", "jq",       "md5",
      "shasum",   "sha256sum", "md5sum", "diff",      "cmp",    "nl",     "column",   "true"};
  return names;
}

// Short and long options of an allowlist; `with_value` ones take the next
// argument (or, for a short one, the rest of its cluster; for a long one, a
// "=value").
struct FlagSet {
  // Each character is one option letter. A letter belongs in `short_value` only if the program
  // really takes a value there, because options_allowed skips that value without judging it.
  std::string_view short_plain;
  std::string_view short_value;
  std::set<std::string_view> long_plain;
  std::set<std::string_view> long_value;
};

// Every argument that begins with "-" must be an allowed option; operands
// (and "-" alone) pass. After "--" everything is an operand.
bool options_allowed(const Args& args, const FlagSet& f) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return true;
    if (a.size() < 2 || a[0] != '-') continue;
    if (a[1] == '-') {
      std::string_view name = a;
      auto eq = name.find('=');
      if (eq != std::string_view::npos) {
        // With `=` the value is in the same argument, so nothing is skipped, and a name from
        // either long table will do.
        if (!f.long_value.count(name.substr(0, eq)) && !f.long_plain.count(name.substr(0, eq)))
          return false;
        continue;
      }
      // Plain names are looked up first. `--check` of sort is in both tables, so written alone it
      // does not swallow the next argument, yet `--check=quiet` is accepted.
      if (f.long_plain.count(name)) continue;
      if (f.long_value.count(name)) {
        ++i;
        continue;
      }
      return false;
    }
    for (size_t k = 1; k < a.size(); ++k) {
      char c = a[k];
      if (f.short_value.find(c) != std::string_view::npos) {
        if (k + 1 == a.size()) ++i;  // the value is the next argument
        break;
      }
      if (f.short_plain.find(c) == std::string_view::npos) return false;
    }
  }
  return true;
}

// Two passes: the first looks for writers in every argument, even where one would be an option's
// value, so `-name -delete` is refused. The second accepts only known options and skips their
// values; an unknown argument beginning with `-` fails, and other operands pass as paths.
bool find_read_only(const Args& args) {
  static const std::array<std::string_view, 9> writers = {
      "-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf", "-fls"};
  for (const auto& a : args)
    for (auto w : writers)
      if (a == w || (starts_with(a, w) && a.size() > w.size() && a[w.size()] == '=')) return false;
  // Beyond the writers above: only the options, tests, operators and
  // printing actions find has for looking.
  static const std::set<std::string_view>& plain = *new std::set<std::string_view>{
      "-H", "-L", "-P", "-depth", "-d", "-mount", "-xdev", "-follow", "-noleaf",
      "-ignore_readdir_race", "-noignore_readdir_race", "-daystart", "-empty", "-nouser",
      "-nogroup", "-readable", "-writable", "-executable", "-true", "-false", "-not", "-a",
      "-and", "-o", "-or", "!", "(", ")", ",", "-print", "-print0", "-ls", "-prune", "-quit",
      "-help", "--help", "-version", "--version"};
  static const std::set<std::string_view>& valued = *new std::set<std::string_view>{
      "-name", "-iname", "-path", "-ipath", "-wholename", "-iwholename", "-regex", "-iregex",
      "-regextype", "-type", "-xtype", "-size", "-newer", "-anewer", "-cnewer", "-mtime",
      "-mmin", "-atime", "-amin", "-ctime", "-cmin", "-user", "-group", "-uid", "-gid",
      "-perm", "-links", "-inum", "-samefile", "-lname", "-ilname", "-fstype", "-used",
      "-maxdepth", "-mindepth", "-printf", "-D"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (plain.count(a)) continue;
    // The size test covers the `-newerXY` family, six characters plus two letters, such as
    // `-newermt`, which takes the next argument as its reference.
    if (valued.count(a) || (starts_with(a, "-newer") && a.size() == 8)) {
      ++i;
      continue;
    }
    if (starts_with(a, "-O") && a.size() > 2) continue;
    if (!a.empty() && (a[0] == '-')) return false;
  }
  return true;
}

// The first loop refuses an `o` anywhere in a short cluster, because `-ro out` writes a file just
// as `-o out` does. It also turns down harmless values such as `-to`. Abbreviated long names such
// as `--out` fail later, as they are in neither table.
bool sort_read_only(const Args& args) {
  for (const auto& a : args) {
    if (starts_with(a, "--output") || starts_with(a, "--compress")) return false;
    if (starts_with(a, "-") && !starts_with(a, "--") && a.find('o') != std::string::npos) return false;
  }
  static const auto& f = *new FlagSet{
      "bdfgiMhnRrVcCsuzm", "tkS",
      {"--ignore-leading-blanks", "--dictionary-order", "--ignore-case", "--general-numeric-sort",
       "--ignore-nonprinting", "--month-sort", "--human-numeric-sort", "--numeric-sort",
       "--random-sort", "--reverse", "--version-sort", "--check", "--merge", "--stable",
       "--unique", "--zero-terminated", "--debug", "--help", "--version"},
      {"--field-separator", "--key", "--buffer-size", "--parallel", "--sort", "--check"}};
  return options_allowed(args, f);
}

// A second operand of uniq is its output file. The count does not know option values, so `-f 2
// names.txt` counts two operands and is refused, while `-f2 names.txt` passes.
bool uniq_read_only(const Args& args) {
  size_t operands = 0;
  for (const auto& a : args)
    if (a.empty() || a[0] != '-') ++operands;
  if (operands >= 2) return false;
  static const auto& f = *new FlagSet{"cdDiuz", "fsw",
                                      {"--count", "--repeated", "--all-repeated", "--ignore-case", "--unique",
                                       "--zero-terminated", "--group", "--help", "--version"},
                                      {"--skip-fields", "--skip-chars", "--check-chars"}};
  return options_allowed(args, f);
}

// The loop finds `-C` as an argument of its own wherever it stands, even where options_allowed
// would skip it as a value. Inside a cluster such as `-bC` it fails there, being in neither short
// table.
bool file_read_only(const Args& args) {
  for (const auto& a : args)
    if (a == "--compile" || a == "-C") return false;
  // Not -C (compiles a magic file) nor -p (sets the files' access times).
  static const auto& f = *new FlagSet{"bchiklLNnrsSzZE0", "eFmPf",
                                      {"--brief", "--checking-printout", "--extension", "--mime", "--mime-type",
                                       "--mime-encoding", "--keep-going", "--list", "--dereference",
                                       "--no-dereference", "--no-pad", "--no-buffer", "--raw",
                                       "--special-files", "--uncompress", "--uncompress-noreport", "--print0",
                                       "--apple", "--exclude-quiet", "--help", "--version"},
                                      {"--exclude", "--separator", "--magic-file", "--parameter", "--files-from"}};
  return options_allowed(args, f);
}

// Only a separate `-o` is caught by the loop; in a cluster such as `-ao` the letter is missing
// from the tables and options_allowed refuses it.
bool tree_read_only(const Args& args) {
  for (const auto& a : args)
    if (a == "-o") return false;
  // Not -o (writes its output to a file) nor -R (writes 00Tree.html into
  // every folder).
  static const auto& f = *new FlagSet{"adlfxqNQpugshDFvtcUriASnCXJ", "LPIHT",
                                      {"--noreport", "--dirsfirst", "--filesfirst", "--prune", "--du", "--si",
                                       "--inodes", "--device", "--gitignore", "--ignore-case", "--matchdirs",
                                       "--metafirst", "--nolinks", "--help", "--version"},
                                      {"--filelimit", "--charset", "--timefmt", "--sort"}};
  return options_allowed(args, f);
}

// Matching by prefix covers the `=value` forms but also refuses `--pretty`, whose short form `-p`
// still passes.
bool rg_read_only(const Args& args) {
  // Both options run a program named by the caller.
  for (const auto& a : args)
    if (starts_with(a, "--pre") || starts_with(a, "--hostname-bin")) return false;
  return true;
}

// A bare operand could set the clock, so only `+format` and three options pass. The value of a
// separate `-r` is therefore refused as well.
bool date_read_only(const Args& args) {
  for (const auto& a : args) {
    if (a.empty()) return false;
    if (a[0] == '+' || a == "-u" || a == "-R" || a == "-r") continue;
    return false;
  }
  return true;
}

// Steps over the global options to the subcommand, then judges what follows it. In `git -C repo
// --no-pager log -1` the index goes 0, 2, 3 and finds `log`. Other global options fail, among them
// `-c`, which can set configuration that names programs to run. A `-C` without a folder moves the
// index past the end and fails too.
bool git_read_only(const Args& args) {
  size_t i = 0;
  for (;;) {
    if (i >= args.size()) return false;
    const std::string& a = args[i];
    if (a == "-C") {
      i += 2;
      continue;
    }
    if (a == "--no-pager") {
      ++i;
      continue;
    }
    if (!a.empty() && a[0] == '-') return false;
    break;
  }
  const std::string& sub = args[i];
  // These prefixes are checked for every subcommand before the table, since a listed one is then
  // accepted with whatever arguments remain.
  Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
  for (const auto& a : rest)
    if (starts_with(a, "--output") || starts_with(a, "--ext-diff") || starts_with(a, "--exec") ||
        starts_with(a, "--upload-pack") || starts_with(a, "--textconv"))
      return false;
  static const std::set<std::string_view>& plain = *new std::set<std::string_view>{"log",      "show",     "diff",
                                                   "blame",    "status",   "ls-files",
                                                   "shortlog", "describe", "rev-parse"};
  if (plain.count(sub)) return true;
  if (sub == "tag") return git_tag_args_read_only(rest);
  if (sub == "remote") return git_remote_args_read_only(rest);
  if (sub == "branch") return git_branch_args_read_only(rest);
  return false;
}

// `ps aux` and `ps -ef` pass, `ps auxe` does not. Any operand with an `e` is refused, so `ps -u
// peter` fails as well.
bool ps_read_only(const Args& args) {
  // The BSD-style "e" shows the environment of every process, with the
  // tokens and keys it may hold.
  for (const auto& a : args)
    if (!a.empty() && a[0] != '-' && a.find('e') != std::string::npos) return false;
  return true;
}

// A plain substring test, so an ordinary field such as `.environment` is refused too.
bool jq_read_only(const Args& args) {
  // `env` and `$ENV` print the daemon's environment.
  for (const auto& a : args)
    if (a.find("env") != std::string::npos || a.find("ENV") != std::string::npos) return false;
  return true;
}

// Picks the rule by the exact command name, without resolving a path: `/bin/ls` matches nothing
// and is refused, as is an assignment such as `A=1 ls`.
bool segment_read_only(const std::vector<ShellWord>& words) {
  if (words.empty()) return false;
  const std::string& name = words[0].text;
  Args args;
  bool globs = false;
  for (size_t i = 1; i < words.size(); ++i) {
    args.push_back(words[i].text);
    globs = globs || words[i].globs;
  }
  // These two have to come before the free_commands test, which lists them and would accept any
  // arguments. A glob is refused because it could expand to a word their rules would have turned
  // down.
  if (name == "ps") return !globs && ps_read_only(args);
  if (name == "jq") return !globs && jq_read_only(args);
  if (free_commands().count(name)) return true;
  // A glob could expand to a file named like an option ("--pre=...",
  // "-delete", "--output=..."): no rule can judge what it will be.
  if (globs) return false;
  if (name == "file") return file_read_only(args);
  if (name == "rg") return rg_read_only(args);
  if (name == "find") return find_read_only(args);
  if (name == "tree") return tree_read_only(args);
  if (name == "sort") return sort_read_only(args);
  if (name == "uniq") return uniq_read_only(args);
  if (name == "date") return date_read_only(args);
  // An argument could set the host's name, so only the bare command passes.
  if (name == "hostname") return args.empty();
  if (name == "git") return git_read_only(args);
  return false;
}

}  // namespace

std::optional<std::vector<CommandSegment>> read_only_segments(const codec::Value& args) {
  if (!args.is_object()) return std::nullopt;
  // Variables could change what an accepted command does, for instance which pager or helper
  // program it starts. An empty object passes.
  if (const codec::Value* env = args.find("env"); env && env->is_object() && !env->as_object().empty())
    return std::nullopt;
  const codec::Value* command = args.find("command");
  const codec::Value* argv = args.find("argv");
  if (command && command->is_string()) {
    // Even a null `argv` beside a `command` string is refused; only the absence of the key counts.
    if (argv) return std::nullopt;
    return split_read_only_command(command->as_string());
  }
  if (argv && argv->is_array()) {
    CommandSegment seg;
    for (const auto& item : argv->as_array()) {
      if (!item.is_string()) return std::nullopt;
      // No shell reads an argv, so `*` and `~` are literal, both flags stay false, and the source
      // is just the value. An empty argv gives a segment without words, which segment_read_only
      // refuses.
      seg.words.push_back(ShellWord{item.as_string(), item.as_string(), false, false});
    }
    return std::vector<CommandSegment>{std::move(seg)};
  }
  return std::nullopt;
}

bool is_read_only_command(const codec::Value& args) {
  auto segments = read_only_segments(args);
  if (!segments) return false;
  for (const auto& s : *segments)
    if (!segment_read_only(s.words)) return false;
  return true;
}

// ------------------------------------------------------------ hardening --

namespace {

// The index of a git segment's subcommand word (the walk of git_read_only).
size_t git_subcommand_index(const std::vector<ShellWord>& words) {
  size_t i = 1;
  while (i < words.size()) {
    if (words[i].text == "-C") {
      i += 2;
      continue;
    }
    if (words[i].text == "--no-pager") {
      ++i;
      continue;
    }
    break;
  }
  return i;
}

// The folder a git segment runs in: `cwd`, then each "-C" in turn; none
// for a "-C" the shell would change (a "~").
std::optional<fs::path> git_segment_folder(const std::vector<ShellWord>& words, fs::path cwd) {
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i].text == "--no-pager") continue;
    if (words[i].text != "-C") break;
    const ShellWord& dir = words[++i];
    if (dir.tilde || dir.globs) return std::nullopt;
    // Joining an absolute path replaces what came before, as git does: from `/w`, `-C a -C /b -C
    // c` ends in `/b/c`.
    cwd = cwd / fs::path(dir.text);
  }
  return cwd;
}

// Keeps the caller's words in order and inserts guard words in two places: the general options
// right after `git`, ahead of its subcommand, and the subcommand's own directly after it. Put at
// the end, the latter could follow a `--` and be read as paths. Each gets its raw value for an
// argv and a quoted source for a command line.
std::vector<ShellWord> hardened_words(const std::vector<ShellWord>& words,
                                      const mirvane::platform::GitGuard& guard) {
  size_t sub = git_subcommand_index(words);
  std::vector<ShellWord> out;
  out.push_back(words[0]);
  for (const auto& w : guard.options()) out.push_back(ShellWord{w, shell_quote(w)});
  for (size_t i = 1; i <= sub && i < words.size(); ++i) out.push_back(words[i]);
  if (sub < words.size())
    for (const auto& w : mirvane::platform::git_subcommand_guard(words[sub].text))
      out.push_back(ShellWord{w, shell_quote(w)});
  for (size_t i = sub + 1; i < words.size(); ++i) out.push_back(words[i]);
  return out;
}

}  // namespace

std::optional<codec::Value> harden_read_only_exec_in(const codec::Value& args, const fs::path& cwd,
                                                     const GitGuardReader& read_guard) {
  codec::Value out = args;
  auto segments = read_only_segments(args);
  // Arguments that cannot be cut come back unchanged, without the guard environment; nullopt is
  // kept for a git whose folder or guard cannot be determined.
  if (!segments) return out;
  // Each git's guard is read where it will run, just before.
  std::vector<std::vector<ShellWord>> hardened;
  for (const auto& segment : *segments) {
    const auto& words = segment.words;
    if (words.empty() || words[0].text != "git") {
      // Other commands are copied as they are, so that `hardened` keeps the same indexes as
      // `segments` for the rebuilding below.
      hardened.push_back(words);
      continue;
    }
    auto folder = git_segment_folder(words, cwd);
    if (!folder) return std::nullopt;
    auto guard = read_guard(*folder);
    if (!guard) return std::nullopt;
    hardened.push_back(hardened_words(words, *guard));
  }
  // Points into `args`, not into the copy, so changing `out` does not disturb it.
  const codec::Value* command = args.find("command");
  if (command && command->is_string()) {
    std::string rebuilt;
    for (size_t s = 0; s < segments->size(); ++s) {
      if (s) rebuilt += " | ";
      bool first = true;
      for (const auto& w : hardened[s]) {
        if (!first) rebuilt += ' ';
        rebuilt += w.source;
        first = false;
      }
      // Redirections move to the end of their segment in their old order: `ls 2>&1 -l` becomes `ls
      // -l 2>&1`, which the shell treats alike.
      for (const auto& r : (*segments)[s].redirections) rebuilt += " " + r;
    }
    out.set("command", rebuilt);
  } else {
    codec::Value argv = codec::Value::array();
    // An argv always forms exactly one segment, so index 0 is the whole command. The values are
    // used, not the sources, because quoting would reach the program literally.
    for (const auto& w : hardened[0]) argv.push_back(w.text);
    out.set("argv", std::move(argv));
  }
  // Set for every start that was cut, with or without a git in it. Replacing `env` whole loses no
  // variables of the caller's, since read_only_segments refuses an object that holds any.
  codec::Value env = codec::Value::object();
  for (const auto& [name, value] : mirvane::platform::git_guard_env()) env.set(name, value);
  env.set("GIT_PAGER", "cat");
  env.set("PAGER", "cat");
  out.set("env", std::move(env));
  return out;
}

}  // namespace zorbel
