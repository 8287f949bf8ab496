#include "core/model/ui_cards/reply_blocks.h"

#include "base/ascii.h"
#include "core/model/ui_cards/choice_normalize.h"
#include "core/model/ui_cards/text_lines.h"
#include "core/model/white_space.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mirvane::core {

namespace {

constexpr std::array<std::string_view, 3> kCardTags = {"mirvane-ui", "mirvane_ui",
                                                       "mirvane-card"};

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// "```" or "~~~" when the line, after its leading white space, opens with one.
std::string_view fence_of(std::string_view line) {
  const std::string_view rest = trim_white_space_start(line);
  if (rest.size() < 3) return {};
  if (rest.starts_with("```")) return "```";
  if (rest.starts_with("~~~")) return "~~~";
  return {};
}

bool is_card_tag_line(std::string_view line) {
  std::string_view info = trim_white_space(trim_white_space_start(line).substr(3));
  size_t end = 0;
  while (end < info.size() && white_space_len(info.substr(end)) == 0) ++end;
  const std::string word = base::ascii_lower(info.substr(0, end));
  return std::find(kCardTags.begin(), kCardTags.end(), word) != kCardTags.end();
}

bool closes(std::string_view line, std::string_view fence) {
  const std::string_view rest = trim_white_space_start(line);
  return rest.starts_with(fence) && is_blank(rest.substr(fence.size()));
}

// For every line, the index of the first line at or after it that closes a
// block opened with "```", one opened with "~~~", and the first fence line
// of any kind; the line count where there is none. Found in one pass from
// the end, so that a reply of many unclosed openers costs one line walk.
class FenceIndex {
 public:
  explicit FenceIndex(const std::vector<std::string_view>& lines)
      : backticks_(lines.size() + 1, lines.size()),
        tildes_(lines.size() + 1, lines.size()),
        fences_(lines.size() + 1, lines.size()) {
    for (size_t j = lines.size(); j-- > 0;) {
      backticks_[j] = closes(lines[j], "```") ? j : backticks_[j + 1];
      tildes_[j] = closes(lines[j], "~~~") ? j : tildes_[j + 1];
      fences_[j] = fence_of(lines[j]).empty() ? fences_[j + 1] : j;
    }
  }

  // The closing line of a block opened with `fence`, looking from `from` on.
  std::optional<size_t> closing(size_t from, std::string_view fence) const {
    const size_t j = at(fence == "```" ? backticks_ : tildes_, from);
    if (j == none()) return std::nullopt;
    return j;
  }

  // The first fence line at or after `from`.
  size_t next_fence(size_t from) const { return at(fences_, from); }

 private:
  size_t none() const { return fences_.size() - 1; }
  size_t at(const std::vector<size_t>& next, size_t from) const {
    return next[std::min(from, none())];
  }

  std::vector<size_t> backticks_;
  std::vector<size_t> tildes_;
  std::vector<size_t> fences_;
};

std::string join_lines(const std::vector<std::string_view>& lines, size_t begin, size_t end) {
  std::string out;
  for (size_t k = begin; k < end; ++k) {
    if (k > begin) out += '\n';
    out += lines[k];
  }
  return out;
}

class Splitter {
 public:
  explicit Splitter(std::string_view reply) : lines_(split_text_lines(reply)), fences_(lines_) {}

  std::vector<ReplySegment> run() {
    size_t i = 0;
    while (i < lines_.size()) i = step(i);
    flush();
    return std::move(segments_);
  }

 private:
  // Reads the block or line at `i`; returns the index to go on with.
  size_t step(size_t i) {
    const std::string_view line = lines_[i];
    const std::string_view fence = fence_of(line);
    if (fence.empty()) {
      pending_.push_back(line);
      return i + 1;
    }
    const auto close = fences_.closing(i + 1, fence);
    if (!is_card_tag_line(line)) {
      // A plain fenced block is text through its closing line; fences inside
      // it are not looked at.
      const size_t end = close ? *close + 1 : lines_.size();
      for (size_t k = i; k < end; ++k) pending_.push_back(lines_[k]);
      return end;
    }
    // A fence line inside the body cannot be JSON (a JSON string never
    // spans lines, so every line starts between tokens): such a block fails
    // without being read, and no line is read as a card body twice.
    if (close && fences_.next_fence(i + 1) == *close) {
      const std::string body = join_lines(lines_, i + 1, *close);
      auto card = decode_ui_card(trim_white_space(body));
      if (card && ui_card_is_usable(*card)) {
        flush();
        segments_.push_back(ReplySegment{std::move(*card)});
        return *close + 1;
      }
    }
    // Not a card: the opening line is text and the lines after it are read
    // again as ordinary lines.
    pending_.push_back(line);
    return i + 1;
  }

  void flush() {
    std::string text = join_lines(pending_, 0, pending_.size());
    pending_.clear();
    if (!is_blank(text)) segments_.push_back(ReplySegment{std::move(text)});
  }

  std::vector<std::string_view> lines_;
  FenceIndex fences_;
  std::vector<std::string_view> pending_;
  std::vector<ReplySegment> segments_;
};

bool all_keys_named(const auto& fields, auto key) {
  return !fields.empty() && std::all_of(fields.begin(), fields.end(),
                                        [&](const auto& f) { return !is_blank(f.*key); });
}

}  // namespace

bool ui_card_is_usable(const UiCard& card) {
  if (const auto* c = card.get<ChoiceUiCard>()) return normalize_choice_card(*c).has_value();
  if (const auto* s = card.get<SecretCardData>()) return all_keys_named(s->fields, &SecretField::key);
  if (const auto* c = card.get<CarouselCardData>()) return !c->items.empty();
  if (const auto* f = card.get<FormCardData>()) return all_keys_named(f->fields, &FormField::name);
  if (const auto* t = card.get<TableCardData>()) return !t->columns.empty();
  if (const auto* c = card.get<ChartCardData>())
    return std::any_of(c->series.begin(), c->series.end(),
                       [](const ChartSeries& s) { return !s.values.empty(); });
  if (const auto* m = card.get<MapCardData>())
    return m->center || !m->markers.empty() ||
           std::any_of(m->routes.begin(), m->routes.end(),
                       [](const auto& r) { return r.size() >= 2; });
  const auto& w = std::get<WidgetCardData>(card.value);
  return !is_blank(w.html);
}

std::vector<ReplySegment> extract_fenced_blocks(std::string_view reply) {
  if (reply.find("```") == std::string_view::npos && reply.find("~~~") == std::string_view::npos) {
    if (is_blank(reply)) return {};
    return {ReplySegment{std::string(reply)}};
  }
  return Splitter(reply).run();
}

bool reply_has_ui_cards(std::string_view reply) {
  const auto segments = extract_fenced_blocks(reply);
  return std::any_of(segments.begin(), segments.end(),
                     [](const ReplySegment& s) { return s.card() != nullptr; });
}

}  // namespace mirvane::core
