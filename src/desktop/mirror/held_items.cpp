#include "desktop/mirror/held_items.h"

#include "base/codec/codec.h"
#include "desktop/mirror/reply_items.h"

#include <algorithm>
#include <optional>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// The kind an item's text names: the key of its object (or the text of a
// bare string); none when it does not plainly start with one.
std::optional<std::string_view> item_kind(std::string_view item) {
  size_t i = 0;
  if (i < item.size() && item[i] == '{') {
    ++i;
    while (i < item.size() && (item[i] == ' ' || item[i] == '\t' || item[i] == '\n' || item[i] == '\r')) ++i;
  }
  if (i >= item.size() || item[i] != '"') return std::nullopt;
  const size_t close = item.find_first_of("\"\\", i + 1);
  if (close == std::string_view::npos || item[close] != '"') return std::nullopt;
  return item.substr(i + 1, close - i - 1);
}

// The first item the tail must hold so that what the sidebar and the
// composer read from a thread's end reads the same as from the whole
// transcript: the last item; the last one that is neither a plan nor a
// turn's end (whether the thread failed); the last turn's end (its time,
// and where a running thread's look for open approvals stops), or without
// one every approval before it. 0 when a kind does not read.
size_t first_needed(const std::vector<std::string_view>& items) {
  if (items.empty()) return 0;
  size_t first = items.size() - 1;
  bool other_seen = false;
  bool end_seen = false;
  for (size_t i = items.size(); i-- > 0;) {
    auto kind = item_kind(items[i]);
    if (!kind) return 0;
    const bool end = *kind == "TurnEnd";
    if (!other_seen && !end && *kind != "Plan") {
      other_seen = true;
      first = std::min(first, i);
    }
    if (!end_seen && end) {
      end_seen = true;
      first = std::min(first, i);
    }
    if (!end_seen && *kind == "Approval") first = std::min(first, i);
  }
  return first;
}

}  // namespace

base::Result<std::vector<core::ChatItem>> decode_items(std::string_view json) {
  return codec::from_json<std::vector<core::ChatItem>>(json);
}

base::Result<HeldItems> hold_leading_items(std::string json, std::vector<core::ChatItem>& tail) {
  auto elements = json_array_elements(json);
  if (!elements) return base::Error("invalid type: items that do not scan, expected a sequence");
  const auto& all = *elements;
  const size_t first = first_needed(all);
  std::vector<core::ChatItem> last;
  last.reserve(all.size() - first);
  for (size_t i = first; i < all.size(); ++i) {
    auto item = codec::from_json<core::ChatItem>(all[i]);
    if (!item.ok()) return std::move(item).error();
    last.push_back(std::move(item).value());
  }
  tail = std::move(last);
  HeldItems held;
  if (first == 0) return held;
  // The held array is the text up to the last held item, closed: cut in
  // place, without a copy of the text.
  const std::string_view lead = all[first - 1];
  const size_t end = static_cast<size_t>(lead.data() + lead.size() - json.data());
  json.resize(end);
  json.push_back(']');
  held.json = std::move(json);
  held.count = first;
  return held;
}

}  // namespace mirvane::desktop
