/*
 * Turns a turn's chat items into the entries the transcript draws, and works out how a group of
 * tool calls reads and how much of it shows. group_item_entries collects runs of tool calls; the
 * summary and expansion functions then take the indices of one such group. Items are referred to
 * by their index in the full list throughout, so an index is valid only for the list it was made
 * from. Hidden items may sit inside a group and are filtered out when its steps are shown.
 */
#include "desktop/conversation/tool_groups.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/transcript_turns.h"

#include <QString>

#include <array>

namespace mirvane::desktop {
namespace {

// Hidden items belong to a run so that one between two tool calls does not split the group.
bool is_run_item(const core::ChatItem& item) {
  return item.is<core::ToolItem>() || is_hidden_item(item);
}

struct CountedPhrase {
  std::string_view label;
  std::string_view singular;
  std::string_view plural;
};

// Labels are matched exactly against those of split_tool_title. Where singular and plural are the
// same text, the summary leaves the number out.
constexpr std::array<CountedPhrase, 10> kCounted = {{
    {"Run", "ran 1 command", "ran {n} commands"},
    {"Edit", "edited 1 file", "edited {n} files"},
    {"Read", "read 1 file", "read {n} files"},
    {"Search", "searched 1 time", "searched {n} times"},
    {"View image", "viewed 1 image", "viewed {n} images"},
    {"Generate image", "generated 1 image", "generated {n} images"},
    {"Web", "searched the web", "searched the web"},
    {"Browser", "used the browser", "used the browser"},
    {"Computer", "used the computer", "used the computer"},
    {"Update todos", "updated todos", "updated todos"},
}};

std::string_view kind_icon(std::string_view label) {
  if (label == "Run") return "icons/square-terminal.svg";
  if (label == "Web" || label == "Browser") return "icons/globe.svg";
  if (label == "Edit") return "icons/file-pen.svg";
  if (label == "Read") return "icons/file-text.svg";
  if (label == "Computer") return "icons/monitor.svg";
  if (label == "View image" || label == "Generate image") return "icons/image.svg";
  // Also the icon for a label with no entry here, and for the empty label of a group without tool
  // calls.
  return "icons/search.svg";
}

// The first character replaced by its full upper-case mapping.
std::string upper_first(const std::string& text) {
  if (text.empty()) return text;
  const QString s = QString::fromStdString(text);
  // A character outside the basic plane takes two UTF-16 units, which have to be upper-cased
  // together.
  const qsizetype first = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
  return (s.left(first).toUpper() + s.mid(first)).toStdString();
}

}  // namespace

bool is_hidden_item(const core::ChatItem& item) {
  if (item.is<core::TurnEnd>()) return true;
  const auto* a = item.get<core::ApprovalItem>();
  // An approval still undecided or denied stays visible; one with another decision is hidden.
  return a && a->decision && *a->decision != "deny";
}

bool is_step_item(const core::ChatItem& item) {
  return item.is<core::ThinkingItem>() || item.is<core::ToolItem>() || is_hidden_item(item);
}

std::vector<ItemEntry> group_item_entries(const std::vector<core::ChatItem>& items,
                                          const std::vector<size_t>& indices) {
  std::vector<ItemEntry> entries;
  std::vector<size_t> run;
  // Two or more tool calls become one group, which keeps the indices of hidden items between them.
  // With fewer, the items stand alone and the hidden ones are dropped: tool, hidden, tool gives
  // one group of three indices, while tool, hidden gives one single entry.
  auto close_run = [&] {
    size_t tools = 0;
    for (size_t i : run) tools += items[i].is<core::ToolItem>() ? 1 : 0;
    if (tools >= 2) {
      entries.push_back({ItemEntry::Kind::ToolGroup, run});
    } else {
      for (size_t i : run) {
        if (!is_hidden_item(items[i])) entries.push_back({ItemEntry::Kind::Single, {i}});
      }
    }
    run.clear();
  };
  for (size_t i : indices) {
    // Tested before the run check, so a tool call that made images leaves the run and shows as
    // images.
    if (!generated_image_paths(items[i]).empty()) {
      close_run();
      // Looked at after close_run, so a tool call between two images keeps them apart, while a
      // hidden item, which adds no entry, lets them join.
      if (!entries.empty() && entries.back().kind == ItemEntry::Kind::ImageGroup) {
        entries.back().indices.push_back(i);
      } else {
        entries.push_back({ItemEntry::Kind::ImageGroup, {i}});
      }
    } else if (is_run_item(items[i])) {
      run.push_back(i);
    } else {
      close_run();
      entries.push_back({ItemEntry::Kind::Single, {i}});
    }
  }
  // The last run has no later item to close it.
  close_run();
  return entries;
}

std::optional<size_t> latest_item(const std::vector<core::ChatItem>& items,
                                  const std::vector<size_t>& indices, bool turn_running) {
  if (!turn_running) return std::nullopt;
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    if (!is_hidden_item(items[*it])) return *it;
  }
  return std::nullopt;
}

// The gap above entry `k`: 2 between two steps, so that they read as one block, 16 where either
// neighbour is something else.
int entry_spacing(const std::vector<core::ChatItem>& items, const std::vector<ItemEntry>& entries,
                  size_t k, bool starts_list) {
  if (k == 0) return starts_list ? 0 : 12;
  auto step = [&](const ItemEntry& e) {
    if (e.kind == ItemEntry::Kind::ToolGroup) return true;
    // An image group does not count as a step, even if a tool call made its images.
    return e.kind == ItemEntry::Kind::Single && is_step_item(items[e.indices.front()]);
  };
  return step(entries[k]) && step(entries[k - 1]) ? 2 : 16;
}

std::string count_phrase(uint64_t count, std::string_view singular, std::string_view plural) {
  // The singular text carries its own wording, so no number is put in; a count of 0 takes the
  // plural.
  if (count == 1) return std::string(core::i18n_translate(singular));
  const std::string n = std::to_string(count);
  return core::i18n_translate_fmt(plural, {{"n", n}});
}

ToolGroupSummary tool_group_summary(const std::vector<core::ChatItem>& items,
                                    const std::vector<size_t>& group) {
  ToolGroupSummary out;
  // A list rather than a map, because the order of first use sets the order of the phrases and the
  // icon.
  std::vector<std::pair<std::string_view, uint64_t>> kinds;
  for (size_t i : group) {
    const auto* tool = items[i].get<core::ToolItem>();
    if (!tool) continue;
    const std::string_view label =
        split_tool_title(tool->title, tool->detail ? std::optional<std::string_view>(*tool->detail)
                                                   : std::nullopt)
            .label;
    // A failed "Run" is not counted, as its own row calls it a non-zero exit rather than failed.
    if (tool->status == core::ToolStatus::Failed && label != "Run") ++out.failed;
    if (tool->status == core::ToolStatus::Running) out.running = true;
    bool found = false;
    for (auto& [l, n] : kinds) {
      if (l == label) {
        ++n;
        found = true;
      }
    }
    if (!found) kinds.emplace_back(label, 1);
  }
  std::vector<std::string> phrases;
  for (const auto& [label, n] : kinds) {
    std::string phrase;
    const CountedPhrase* counted = nullptr;
    for (const auto& c : kCounted) {
      if (c.label == label) counted = &c;
    }
    if (!counted) {
      // A label not in the table stands for itself, without a count.
      phrase = std::string(base::trim_unicode_space(first_line(label)));
    } else if (counted->singular == counted->plural) {
      phrase = std::string(core::i18n_translate(counted->singular));
    } else {
      phrase = count_phrase(n, counted->singular, counted->plural);
    }
    // Different labels can end in the same phrase, as when they differ only after their first
    // line; it is said once.
    bool seen = false;
    for (const auto& p : phrases) seen = seen || p == phrase;
    if (!seen) phrases.push_back(std::move(phrase));
  }
  const std::string_view sep = core::i18n_translate(", ");
  std::string text;
  for (size_t k = 0; k < phrases.size(); ++k) {
    if (k) text += sep;
    text += phrases[k];
  }
  // Phrases start in lower case and only the joined text gets a capital: Run, Read, Run, Run reads
  // "Ran 3 commands, read 1 file" in English.
  out.text = upper_first(text);
  out.icon = kinds.empty() ? kind_icon("") : kind_icon(kinds.front().first);
  return out;
}

std::vector<size_t> visible_steps(const std::vector<core::ChatItem>& items,
                                  const std::vector<size_t>& group) {
  std::vector<size_t> out;
  for (size_t i : group) {
    if (!is_hidden_item(items[i])) out.push_back(i);
  }
  return out;
}

std::vector<size_t> recent_steps(const std::vector<size_t>& steps, size_t skip,
                                 const std::vector<core::ChatItem>& items) {
  std::vector<size_t> out;
  for (size_t k = 0; k < steps.size(); ++k) {
    const auto* tool = items[steps[k]].get<core::ToolItem>();
    // A call still running is kept even among the skipped ones, so the result can be longer than
    // the tail asked for. The order stays that of `steps`.
    if (k >= skip || (tool && tool->status == core::ToolStatus::Running)) out.push_back(steps[k]);
  }
  return out;
}

GroupExpansion tool_group_expansion(const std::vector<core::ChatItem>& items,
                                    const std::vector<size_t>& group, std::optional<bool> stored,
                                    bool turn_running, bool last_entry) {
  bool running = false;
  for (size_t i : group) {
    const auto* tool = items[i].get<core::ToolItem>();
    running = running || (tool && tool->status == core::ToolStatus::Running);
  }
  // Without a stored choice, a group opens only while the turn runs, and then only if it is the
  // last entry or one of its calls is running.
  const bool fallback = turn_running && (last_entry || running);
  GroupExpansion out;
  out.expanded = stored.value_or(fallback);
  const bool automatic = !stored && fallback;
  const std::vector<size_t> steps = visible_steps(items, group);
  // Of 10 steps the first 4 are skipped and 6 show; if the second is still running, 7 show and 3
  // are hidden. Hidden is counted from what really shows, so 7 steps with the first one running
  // leave 0 hidden.
  if (out.expanded && automatic && steps.size() >= 7) {
    out.shown = recent_steps(steps, steps.size() - 6, items);
    out.hidden = steps.size() - out.shown.size();
  } else if (out.expanded) {
    out.shown = steps;
  }
  // For a closed group `shown` is left empty and `hidden` is not worked out.
  return out;
}

std::string earlier_steps_text(size_t hidden) {
  return count_phrase(hidden, "Show 1 earlier step", "Show {n} earlier steps");
}

std::string generated_images_text(size_t count) {
  return count_phrase(count, "Generated image", "Generated {n} images");
}

}  // namespace mirvane::desktop
