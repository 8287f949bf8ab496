#include "core/ui_cards/reply_blocks.h"

#include "base/ascii.h"
#include "core/ui_cards/choice_normalize.h"
#include "core/white_space.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mirvane::core {

namespace {

constexpr std::array<std::string_view, 3> kCardTags = {"mirvane-ui", "mirvane_ui",
                                                       "mirvane-card"};

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::string_view trim_leading(std::string_view s) {
  while (size_t n = white_space_len(s)) s.remove_prefix(n);
  return s;
}

// The text split at line feeds; a carriage return before a line feed is not
// part of its line, and a final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// "```" or "~~~" when the line, after its leading white space, opens with one.
std::string_view fence_of(std::string_view line) {
  const std::string_view rest = trim_leading(line);
  if (rest.size() < 3) return {};
  if (rest.starts_with("```")) return "```";
  if (rest.starts_with("~~~")) return "~~~";
  return {};
}

bool is_card_tag_line(std::string_view line) {
  std::string_view info = trim_white_space(trim_leading(line).substr(3));
  size_t end = 0;
  while (end < info.size() && white_space_len(info.substr(end)) == 0) ++end;
  const std::string word = base::ascii_lower(info.substr(0, end));
  return std::find(kCardTags.begin(), kCardTags.end(), word) != kCardTags.end();
}

// The index of the line that closes a block opened with `fence`, looking
// from `from` on: the fence and nothing but white space after it.
std::optional<size_t> closing_line(const std::vector<std::string_view>& lines, size_t from,
                                   std::string_view fence) {
  for (size_t j = from; j < lines.size(); ++j) {
    const std::string_view rest = trim_leading(lines[j]);
    if (rest.starts_with(fence) && is_blank(rest.substr(fence.size()))) return j;
  }
  return std::nullopt;
}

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
  explicit Splitter(std::string_view reply) : lines_(split_lines(reply)) {}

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
    const auto close = closing_line(lines_, i + 1, fence);
    if (!is_card_tag_line(line)) {
      // A plain fenced block is text through its closing line; fences inside
      // it are not looked at.
      const size_t end = close ? *close + 1 : lines_.size();
      for (size_t k = i; k < end; ++k) pending_.push_back(lines_[k]);
      return end;
    }
    if (close) {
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
