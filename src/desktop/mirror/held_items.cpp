#include "desktop/mirror/held_items.h"

#include "base/codec/codec.h"
#include "core/model/desktop_core/transcript_tail.h"
#include "desktop/mirror/reply_items.h"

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

}  // namespace

base::Result<std::vector<core::ChatItem>> decode_items(std::string_view json) {
  return codec::from_json<std::vector<core::ChatItem>>(json);
}

base::Result<HeldItems> hold_leading_items(std::string json, std::vector<core::ChatItem>& tail) {
  auto elements = json_array_elements(json);
  if (!elements) return base::Error("invalid type: items that do not scan, expected a sequence");
  const auto& all = *elements;
  const size_t first = core::transcript_tail_start(all.size(), [&](size_t i) { return item_kind(all[i]); });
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
