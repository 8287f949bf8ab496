/*
 * Turns a tool call's title and detail into an icon and one translated line. `split_tool_title`
 * first settles the label and detail, then `tool_item_words` shortens the detail and looks the
 * label up in the phrase table, a few special labels or the wrench fallback. `tool_item_text`
 * passes the finished line through `visible_text` last, so the result of each branch gets the same
 * escaping. The functions keep no state, and string views into the title and detail are used until
 * the final string is built.
 */
#include "desktop/conversation/tool_text.h"

#include "base/utf8.h"
#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/tool_describe.h"

#include <array>

namespace mirvane::desktop {
namespace {

// Wording for one label, with a verb pair for running and finished calls. The plain labels serve
// an empty detail and the templates a filled one. `raw_detail` selects the trimmed first line
// instead of the form shortened as a path.
struct Phrase {
  std::string_view label;
  std::string_view icon;
  std::string_view running_label;
  std::string_view running_templ;
  std::string_view done_label;
  std::string_view done_templ;
  bool raw_detail;
};

// Labels match exactly and by case, so "read" misses this table and falls to the wrench line.
constexpr std::array<Phrase, 6> kPhrases = {{
    {"Run", "icons/square-terminal.svg", "Running", "Running {detail}", "Ran", "Ran {detail}",
     false},
    {"Edit", "icons/file-pen.svg", "Editing", "Editing {detail}", "Edited", "Edited {detail}",
     false},
    {"Read", "icons/file-text.svg", "Reading", "Reading {detail}", "Read", "Read {detail}", false},
    {"Search", "icons/search.svg", "Searching for", "Searching for {detail}", "Searched for",
     "Searched for {detail}", false},
    {"View image", "icons/image.svg", "Viewing", "Viewing {detail}", "Viewed", "Viewed {detail}",
     false},
    {"Web", "icons/globe.svg", "Searching the web for", "Searching the web for {detail}",
     "Searched the web for", "Searched the web for {detail}", true},
}};

constexpr Phrase kFetch = {"Web",     "icons/globe.svg", "Fetching",
                           "Fetching {detail}", "Fetched", "Fetched {detail}", true};

// `detail` relative to `root` when it lies under it (whole components).
std::optional<std::string> relative_under(std::string_view detail,
                                          const std::optional<std::filesystem::path>& root) {
  if (!root || root->empty() || detail.empty()) return std::nullopt;
  const std::filesystem::path p{std::string(detail)};
  auto r = root->begin();
  auto q = p.begin();
  for (; r != root->end(); ++r) {
    if (r->empty()) continue;  // a trailing separator
    if (q == p.end() || *q != *r) return std::nullopt;
    ++q;
  }
  // The detail is the root itself; returning nothing makes the caller show the full path rather
  // than an empty one.
  if (q == p.end()) return std::nullopt;
  std::filesystem::path rest;
  for (; q != p.end(); ++q) rest /= *q;
  return rest.generic_string();
}

}  // namespace

std::string_view first_line(std::string_view text) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::string_view line = text.substr(0, nl);
  // Reached only when a line feed was found, so a carriage return at the end of a single-line text
  // stays.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

ToolTitleSplit split_tool_title(std::string_view title, std::optional<std::string_view> detail) {
  // A detail given by the agent settles the split, even when empty, and the title is then kept as
  // the label without being interpreted.
  if (detail) return {title, detail};
  if (title.size() > 4 && title.substr(0, 5) == "File ") {
    const std::string_view rest = base::trim_unicode_space(title.substr(5));
    // "File " with nothing after it, or with a name spanning lines, is not read as a path and goes
    // on to the shell test below.
    if (!rest.empty() && rest.find('\n') == std::string_view::npos) {
      const bool image = core::is_image_file(std::filesystem::path(std::string(rest)));
      return {image ? std::string_view("View image") : std::string_view("Read"), rest};
    }
  }
  // The whole title becomes the detail: "git status" gives the label Run with "git status" behind
  // it.
  if (core::looks_like_shell_command(title)) return {"Run", title};
  return {title, std::nullopt};
}

std::string fill_detail(std::string_view label, std::string_view templ, std::string_view detail) {
  // An empty detail would leave the template with a gap, so the separate label is translated
  // instead.
  if (detail.empty()) return std::string(core::i18n_translate(label));
  return core::i18n_translate_fmt(templ, {{"detail", detail}});
}

namespace {

// Builds the line before escaping; control characters from the agent may still be in the returned
// text.
ToolItemText tool_item_words(std::string_view title, std::optional<std::string_view> detail, bool finished,
                             const std::optional<std::filesystem::path>& root) {
  const ToolTitleSplit split = split_tool_title(title, detail);
  const std::string_view raw =
      split.detail ? base::trim_unicode_space(first_line(*split.detail)) : std::string_view();
  std::string display(raw);
  // Pictures in the app's own image folder show their file name alone. If the path ends in a
  // separator the name is empty and the raw text stays.
  if (split.label == "View image" && raw.find(".mirvane/images/") != std::string_view::npos) {
    const std::string name = std::filesystem::path(std::string(raw)).filename().string();
    if (!name.empty()) display = name;
  } else if (auto rel = relative_under(raw, root)) {
    display = std::move(*rel);
  }
  const std::string_view label = split.label;
  // A cheap filter before the comparisons: the labels handled inside run from 3 characters ("Run")
  // to 14 ("Generate image"). Widen it when adding a label outside that range, or the label will
  // never match.
  if (label.size() >= 3 && label.size() <= 14) {
    const Phrase* phrase = nullptr;
    // An address gets the Fetching wording, other text the search wording; kPhrases has just the
    // search form.
    if (label == "Web" && raw.substr(0, 4) == "http") {
      phrase = &kFetch;
    } else {
      for (const Phrase& p : kPhrases) {
        if (p.label == label) phrase = &p;
      }
    }
    if (phrase) {
      const std::string_view used = phrase->raw_detail ? raw : std::string_view(display);
      return {phrase->icon,
              fill_detail(finished ? phrase->done_label : phrase->running_label,
                          finished ? phrase->done_templ : phrase->running_templ, used)};
    }
    if (label == "Browser") {
      return {"icons/globe.svg",
              raw.empty() ? std::string(core::i18n_translate("Used the browser")) : std::string(raw)};
    }
    if (label == "Computer") {
      return {"icons/monitor.svg", raw.empty()
                                       ? std::string(core::i18n_translate("Used the computer"))
                                       : std::string(raw)};
    }
    // The detail is dropped and `finished` is not consulted, so this line reads the same while the
    // call runs.
    if (label == "Update todos") {
      return {"icons/list-todo.svg", std::string(core::i18n_translate("Updated todos"))};
    }
    if (label == "Generate image") {
      return {"icons/image.svg", std::string(core::i18n_translate(
                                     finished ? "Generated image" : "Generating image"))};
    }
  }
  // Unknown labels are shown untranslated, cut to their first line because the result must stay on
  // one line.
  std::string text(base::trim_unicode_space(first_line(label)));
  if (!raw.empty()) {
    text += ' ';
    text += raw;
  }
  return {"icons/wrench.svg", std::move(text)};
}

}  // namespace

ToolItemText tool_item_text(std::string_view title, std::optional<std::string_view> detail,
                            bool finished, const std::optional<std::filesystem::path>& root) {
  // The agent's command or path as it will run: a control or bidirectional
  // character shows as its escape.
  ToolItemText t = tool_item_words(title, detail, finished, root);
  t.text = base::visible_text(t.text);
  return t;
}

std::string turn_status_text(std::string_view text) {
  // Other texts bypass the translation lookup, so an error message is never treated as a key.
  if (text == "Interrupted" || text == "The turn failed") {
    return std::string(core::i18n_translate(text));
  }
  return std::string(text);
}

}  // namespace mirvane::desktop
