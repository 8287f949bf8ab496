/*
 * Ranks the palette's items for a query and lays them out as sectioned rows with one selected.
 * Each change of the query scores every title, sorts the matches into three buckets and rebuilds
 * the rows from the sections that the mode and the query call for. Rows hold indexes over both
 * item lists, not items, so the lists must keep their order; moving, selecting and confirming work
 * on the rows last built.
 */
#include "desktop/panel/search_palette.h"

#include "base/unicode_case.h"
#include "base/utf8.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The values index the bucket array in set_query, so they must stay 0 to 2 unless that array
// changes too.
enum class Bucket : uint8_t { Threads, Projects, Commands };

Bucket bucket_of(const SearchAction& a, bool command_mode) {
  switch (a.kind) {
    case SearchActionKind::OpenThread:
      return Bucket::Threads;
    case SearchActionKind::OpenProject:
      return Bucket::Projects;
    case SearchActionKind::NewThread:
      // A new thread in a given folder is listed with the projects, but in command mode it is a
      // command like others.
      return a.folder && !command_mode ? Bucket::Projects : Bucket::Commands;
    default:
      return Bucket::Commands;
  }
}

struct Ranked {
  int64_t updated_at;
  int score;
  size_t item;
};

// 100 for the title itself, 60 for its start, 30 for anywhere else in it;
// none when it does not hold the query.
std::optional<int> score_of(const std::string& title, const std::string& query) {
  // With an empty query every item matches equally, so the time of update alone sets the order.
  if (query.empty()) return 0;
  const std::string t = base::unicode_lower(title);
  if (t == query) return 100;
  const size_t at = t.find(query);
  if (at == std::string::npos) return std::nullopt;
  // For the query "set", the title "Set" scores 100, "Settings" 60 and "Reset" 30.
  return at == 0 ? 60 : 30;
}

}  // namespace

std::string search_query_key(std::string_view text) {
  return base::unicode_lower(base::trim_unicode_space(text));
}

SearchPalette::SearchPalette(std::vector<SearchItem> commands, bool command_mode, size_t quick_actions_limit,
                             std::vector<SearchItem> rest)
    : commands_(std::move(commands)),
      rest_(std::move(rest)),
      command_mode_(command_mode),
      quick_actions_limit_(quick_actions_limit) {
  // Builds the rows for the empty query, so the palette has its list before any typing.
  set_query("");
}

const SearchItem& SearchPalette::item(size_t index) const {
  // The index is not checked: it must be below the sizes of both lists together.
  return index < commands_.size() ? commands_[index] : rest_[index - commands_.size()];
}

void SearchPalette::set_query(std::string_view text) {
  query_ = std::string(text);
  // The text is kept as typed, while matching uses the trimmed, lower-cased key; a query of spaces
  // alone therefore counts as empty.
  const std::string q = search_query_key(text);
  std::vector<Ranked> buckets[3];
  const size_t total = commands_.size() + rest_.size();
  for (size_t i = 0; i < total; ++i) {
    const SearchItem& it = item(i);
    const std::optional<int> score = score_of(it.title, q);
    if (!score) continue;
    buckets[static_cast<size_t>(bucket_of(it.action, command_mode_))].push_back(Ranked{it.updated_at, *score, i});
  }
  // The sort is stable, so items equal in score and time keep the order they were handed in,
  // commands before the rest.
  for (auto& b : buckets)
    std::stable_sort(b.begin(), b.end(), [](const Ranked& x, const Ranked& y) {
      if (x.score != y.score) return x.score > y.score;
      return x.updated_at > y.updated_at;
    });
  struct Section {
    const char* title;
    Bucket bucket;
    std::optional<size_t> limit;
  };
  std::vector<Section> sections;
  if (!command_mode_) {
    sections = {{"Project results", Bucket::Projects, std::nullopt},
                {"Quick actions", Bucket::Commands, std::nullopt},
                {"Thread results", Bucket::Threads, std::nullopt}};
  } else if (!q.empty()) {
    sections = {{"Thread results", Bucket::Threads, std::nullopt},
                {"Project results", Bucket::Projects, std::nullopt},
                {"Command results", Bucket::Commands, std::nullopt}};
  } else {
    // Only this list, command mode with nothing typed, is cut short; once there is a query, all
    // matches show.
    sections = {{"Quick actions", Bucket::Commands, quick_actions_limit_},
                {"Recent threads", Bucket::Threads, 5},
                {"Recent projects", Bucket::Projects, 3}};
  }
  rows_.clear();
  for (const Section& s : sections) {
    const std::vector<Ranked>& b = buckets[static_cast<size_t>(s.bucket)];
    const size_t n = std::min(b.size(), s.limit.value_or(b.size()));
    for (size_t i = 0; i < n; ++i) {
      SearchRow row;
      // The title sits on the first row, so a section without matches leaves no header behind.
      if (i == 0) row.section = s.title;
      row.item = b[i].item;
      rows_.push_back(std::move(row));
    }
  }
  selected_ = 0;
}

std::optional<size_t> SearchPalette::move_selection(std::string_view key) {
  if (key == "down") {
    // The empty case is split off because size() - 1 would wrap around to a huge number.
    selected_ = rows_.empty() ? 0 : std::min(selected_ + 1, rows_.size() - 1);
  } else if (key == "up") {
    if (selected_ > 0) --selected_;
  } else {
    return std::nullopt;
  }
  // Headers are children of the list too. With two rows under the first header and the selection
  // on row 2, the first of the next section, two headers precede it and the position is 4.
  size_t headers = 0;
  for (size_t r = 0; r <= selected_ && r < rows_.size(); ++r)
    if (rows_[r].section) ++headers;
  return selected_ + headers;
}

bool SearchPalette::select(size_t row) {
  if (row >= rows_.size()) return false;
  selected_ = row;
  return true;
}

std::optional<SearchAction> SearchPalette::confirm() const {
  // Also covers an empty list, where the selection is 0 but there is no row 0.
  if (selected_ >= rows_.size()) return std::nullopt;
  return item(rows_[selected_].item).action;
}

}  // namespace mirvane::desktop
