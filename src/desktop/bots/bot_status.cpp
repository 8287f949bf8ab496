/*
 * Turns a bot's transcript items into one short status line. bot_status_text picks the item that
 * matters: a running tool first, then the newest telling work item after the last real reply, then
 * the reply itself. A running tool goes to running_tool_status, which reads the first line of its
 * detail and hands shell commands to command_status. Fixed phrases are translated through i18n,
 * and free text is cut by clip_with_ellipsis, which counts characters rather than bytes. Nothing
 * is kept between calls.
 */
#include "desktop/bots/bot_status.h"

#include "base/utf8.h"
#include "core/model/bots/member_turn.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/turn_work_items.h"

#include <QString>

#include <array>
#include <filesystem>

namespace mirvane::desktop {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    char32_t c = 0;
    i += base::utf8_decode_at(s, i, c);
  }
  return n;
}

std::string t(std::string_view english) { return core::i18n_translate_owned(english); }

// The label the transcript gives a running tool.
std::string running_label(std::string_view title, std::optional<std::string_view> detail) {
  return tool_item_text(title, detail, false, std::nullopt).text;
}

std::optional<std::string> first_line_trimmed(const std::optional<std::string>& detail) {
  if (!detail) return std::nullopt;
  const std::string_view line = base::trim_unicode_space(first_line(*detail));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// Splits at Unicode white space into views of `s`, so the text must outlive the result; the words
// are never empty, which lets callers read front() directly.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = 0;
    std::size_t n = base::utf8_decode_at(s, i, c);
    if (base::is_unicode_space(c)) {
      i += n;
      continue;
    }
    while (i < s.size()) {
      n = base::utf8_decode_at(s, i, c);
      if (base::is_unicode_space(c)) break;
      i += n;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string_view strip_quotes(std::string_view w) {
  auto quote = [](char c) { return c == '\'' || c == '"'; };
  while (!w.empty() && quote(w.front())) w.remove_prefix(1);
  while (!w.empty() && quote(w.back())) w.remove_suffix(1);
  return w;
}

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

std::string command_status(std::string_view line) {
  std::string_view cmd = base::trim_unicode_space(line);
  if (auto cut = cmd.find_first_of("|;"); cut != std::string_view::npos)
    cmd = base::trim_unicode_space(cmd.substr(0, cut));
  if (auto cut = cmd.find("&&"); cut != std::string_view::npos) cmd = cmd.substr(0, cut);
  cmd = base::trim_unicode_space(cmd);
  const std::vector<std::string_view> words = words_of(cmd);
  std::size_t i = 0;
  while (i < words.size() && words[i].find('=') != std::string_view::npos && words[i].front() != '-') ++i;
  const std::string_view program_word = i < words.size() ? words[i] : std::string_view();
  std::string program;
  if (!program_word.empty()) {
    // `/usr/bin/python3` becomes python3; a word ending in a slash has no filename, so the whole
    // word is kept.
    std::string name = std::filesystem::path(std::string(program_word)).filename().string();
    program = name.empty() ? std::string(program_word) : name;
  }
  std::optional<std::string> argument;
  for (std::size_t k = i + 1; k < words.size(); ++k) {
    if (words[k].front() == '-' || words[k].front() == '>') continue;
    const std::string_view a = strip_quotes(words[k]);
    if (!a.empty()) argument = std::string(a);
    break;
  }
  if (program.empty()) return running_label("Run", std::nullopt);
  using L = std::array<std::string_view, 4>;
  // `ls -la src/app` gives the name app, while `ls ..` has no usable name and falls through to the
  // general text.
  if (one_of(program, L{"ls", "fd", "find", "tree"})) {
    if (argument)
      if (auto name = path_tail_name(*argument))
        return core::i18n_translate_fmt("Listing {detail}", {{"detail", clip_with_ellipsis(*name, 24)}});
    return t("Listing files");
  }
  if (one_of(program, L{"rg", "ag", "ack", "grep"})) {
    if (argument) return running_label("Search", clip_with_ellipsis(*argument, 20));
    return running_label("Search", std::nullopt);
  }
  if (one_of(program, L{"du", "df", "wc", "stat"})) return t("Checking file stats");
  if (one_of(program, std::array<std::string_view, 5>{"cat", "bat", "head", "tail", "less"})) {
    if (argument)
      if (auto name = path_tail_name(*argument)) return running_label("Read", *name);
    return running_label("Read", std::nullopt);
  }
  if (program == "git") return t("Checking git status");
  if (program == "curl" || program == "wget") return t("Fetching web data");
  if (program == "pytest") return t("Running tests");
  // The first argument decides: `npm run` and `cargo build` count as building, `cargo test` as
  // tests, and `npm install` shows only npm.
  if (one_of(program, std::array<std::string_view, 5>{"go", "npm", "pnpm", "yarn", "cargo"})) {
    if (argument && one_of(*argument, L{"run", "build", "check", "clippy"})) return t("Building project");
    if (argument && *argument == "test") return t("Running tests");
    return running_label("Run", clip_with_ellipsis(program, 24));
  }
  if (one_of(program, std::array<std::string_view, 8>{"sh", "bash", "zsh", "node", "ruby", "python", "python3",
                                                       "osascript"}))
    return t("Running script");
  std::string detail = program;
  if (argument)
    if (auto name = path_tail_name(*argument)) detail += " " + *name;
  return running_label("Run", clip_with_ellipsis(detail, 24));
}

// Run goes through command_status. Titles that take a path keep just the file name, so
// `/work/src/main.cpp` shows main.cpp; other details are cut to 26 characters, and the finished
// label of both to 44.
std::string running_tool_status(const core::ToolItem& tool) {
  const std::optional<std::string> line = first_line_trimmed(tool.detail);
  if (tool.title == "Run") {
    if (!line) return running_label("Run", std::nullopt);
    return command_status(*line);
  }
  std::optional<std::string> detail;
  if (tool.title == "Read" || tool.title == "Edit" || tool.title == "View image") {
    if (line) detail = path_tail_name(*line);
  } else if (line) {
    detail = clip_with_ellipsis(*line, 26);
  }
  std::string label = running_label(tool.title, detail ? std::optional<std::string_view>(*detail) : std::nullopt);
  const std::string_view trimmed = base::trim_unicode_space(label);
  if (trimmed.empty()) return t("Working\u2026");
  return clip_with_ellipsis(trimmed, 44);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Finds the last line that looks like a Markdown title, bold or with one to six #, searching
// upwards so that newer thoughts win.
std::optional<std::string> thinking_title(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = base::trim_unicode_space(*it);
    // Four bytes is the least that holds both pairs of asterisks, so `line.size() - 4` below
    // cannot wrap.
    if (line.size() >= 4 && starts_with(line, "**") && ends_with(line, "**")) {
      std::string_view title = base::trim_unicode_space(line.substr(2, line.size() - 4));
      // Colons come off one by one, so `Plan::` becomes Plan; the full-width colon takes three
      // bytes in UTF-8.
      for (bool cut = true; cut;) {
        cut = false;
        if (ends_with(title, ":")) title.remove_suffix(1), cut = true;
        else if (ends_with(title, "\uff1a")) title.remove_suffix(3), cut = true;
      }
      if (!title.empty() && char_count(title) <= 60) return std::string(title);
    }
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
      const std::string_view title = base::trim_unicode_space(line.substr(hashes));
      if (!title.empty()) return std::string(title);
    }
  }
  return std::nullopt;
}

}  // namespace

// Text of up to `n` characters comes back whole; otherwise the ellipsis follows the first `n`, so
// the result can reach `n` + 1. `hello world` with 6 keeps `hello `, drops the space and gives
// `hello…`.
std::string clip_with_ellipsis(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  for (; i < text.size() && count < n; ++count) {
    char32_t c = 0;
    i += base::utf8_decode_at(text, i, c);
  }
  if (i >= text.size()) return std::string(text);
  std::string_view head = text.substr(0, i);
  // Trailing white space of the cut text goes.
  while (!head.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character, as a space such
    // as U+3000 takes several bytes.
    std::size_t k = head.size() - 1;
    while (k > 0 && (static_cast<unsigned char>(head[k]) & 0xC0) == 0x80) --k;
    char32_t c = 0;
    base::utf8_decode_at(head, k, c);
    if (!base::is_unicode_space(c)) break;
    head = head.substr(0, k);
  }
  return std::string(head) + std::string(kEllipsis);
}

// `src/app/` gives app; `/`, `.`, `..`, `~` and an empty word give none, so callers need their own
// wording for that.
std::optional<std::string> path_tail_name(std::string_view word) {
  while (!word.empty() && word.back() == '/') word.remove_suffix(1);
  if (word.empty()) return std::nullopt;
  const std::filesystem::path p{std::string(word)};
  const std::string name = p.filename().string();
  if (name.empty() || name == ".." || name == "~" || name == ".") return std::nullopt;
  // File names can hold bytes that aren't UTF-8; the round trip through QString puts replacement
  // characters in their place.
  return base::is_valid_utf8(name) ? name : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdString();
}

// The first active entry decides, even when its content is blank: then there is no step, and later
// entries aren't looked at.
std::optional<std::string> active_plan_step(const std::vector<core::PlanEntry>& entries) {
  for (const core::PlanEntry& e : entries) {
    if (e.status != "active" && e.status != "running" && e.status != "in_progress") continue;
    const std::string_view content = base::trim_unicode_space(e.content);
    if (content.empty()) return std::nullopt;
    return std::string(content);
  }
  return std::nullopt;
}

std::string bot_status_text(const std::vector<core::ChatItem>& items) {
  // The reverse walks below need these indices in ascending order, since the newest is taken from
  // the back.
  const std::vector<size_t> work = turn_work_item_indices(items, 0, items.size());
  for (auto i = work.rbegin(); i != work.rend(); ++i)
    if (const auto* tool = items[*i].get<core::ToolItem>(); tool && tool->status == core::ToolStatus::Running)
      return running_tool_status(*tool);
  // Work after the newest reply decides; the reply itself, when none does.
  std::optional<size_t> reply;
  // Uses `i - 1` as the index, since an unsigned counter can't go below zero. Blank and pass
  // replies are stepped over.
  for (size_t i = items.size(); i > 0 && !reply; --i)
    if (const auto* a = items[i - 1].get<core::AssistantItem>();
        a && !base::trim_unicode_space(a->text).empty() && !core::is_pass_reply(a->text))
      reply = i - 1;
  for (auto i = work.rbegin(); i != work.rend() && (!reply || *i > *reply); ++i) {
    const core::ChatItem& item = items[*i];
    if (const auto* th = item.get<core::ThinkingItem>()) {
      if (auto title = thinking_title(th->text)) return clip_with_ellipsis(*title, 40);
      return t("Thinking\u2026");
    }
    if (item.is<core::ToolItem>()) {
      // This search covers all the work items, including those before the reply, so an older plan
      // can still name the step.
      for (auto p = work.rbegin(); p != work.rend(); ++p)
        if (const auto* plan = items[*p].get<core::PlanItem>())
          if (auto step = active_plan_step(plan->entries)) return clip_with_ellipsis(*step, 40);
      return t("Analyzing results\u2026");
    }
    // A plan without an active step decides nothing, and the loop goes on to the next older item.
    if (const auto* plan = item.get<core::PlanItem>())
      if (auto step = active_plan_step(plan->entries)) return clip_with_ellipsis(*step, 40);
  }
  if (reply) return t("Replying\u2026");
  return t("Thinking\u2026");
}

}  // namespace mirvane::desktop
