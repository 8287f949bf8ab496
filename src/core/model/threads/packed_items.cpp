/*
 * Packs chat items into one text buffer with a fixed-size entry for each item, and rebuilds them
 * from it. assign first sums the lengths, then copies the texts and notes each as offset and
 * length; at uses the entry's kind to choose how to rebuild. The choice between packing and
 * keeping whole is made in both packed_length and assign, and at must know every packed kind, so
 * the three have to change together.
 */
#include "core/model/threads/packed_items.h"

#include <type_traits>

namespace mirvane::core {

namespace {

// The places of a tool's texts in Entry::texts; the optional ones double as
// their bit in Entry::present.
enum ToolText : std::size_t { kToolId, kToolTitle, kToolDetail, kToolPath, kToolOutput, kToolCode };

// The index of T among the alternatives of `Body`.
template <class T, class... Kinds>
constexpr std::uint8_t index_among(const std::variant<Kinds...>*) {
  // The fold stops at the first match, so `i` counts the types before T: for the third type it
  // ends at 2.
  std::uint8_t i = 0;
  (void)((std::is_same_v<T, Kinds> ? false : (++i, true)) && ...);
  return i;
}

template <class T>
constexpr std::uint8_t kind_of() {
  return index_among<T>(static_cast<const ChatItem::Body*>(nullptr));
}
// Reordering the Body alternatives so that one of these moves stops the build here.
static_assert(kind_of<UserMessage>() == 0 && kind_of<ToolItem>() == 3 && kind_of<ErrorItem>() == 8);

// The text of a kind whose content is a text, or nothing.
const std::string* text_of(const ChatItem& item) {
  if (const auto* a = item.get<AssistantItem>()) return &a->text;
  if (const auto* t = item.get<ThinkingItem>()) return &t->text;
  if (const auto* e = item.get<ErrorItem>()) return &e->text;
  return nullptr;
}

// The length of the texts an item packs, or 0 when it is kept whole.
std::size_t packed_length(const ChatItem& item) {
  // An empty text gives 0 just like a kept item. That does no harm, since the sum only sizes the
  // buffer.
  if (const std::string* text = text_of(item)) return text->size();
  if (const auto* tool = item.get<ToolItem>(); tool && tool->images.empty()) {
    return tool->id.size() + tool->title.size() + (tool->detail ? tool->detail->size() : 0) +
           (tool->path ? tool->path->native().size() : 0) +
           (tool->output ? tool->output->size() : 0) + (tool->code ? tool->code->size() : 0);
  }
  return 0;
}

}  // namespace

PackedItems::Span PackedItems::put(std::string_view s) {
  // The offset is taken before the append. Being an offset and not a pointer, it stays valid when
  // text_ moves as it grows.
  Span span{text_.size(), s.size()};
  text_.append(s);
  return span;
}

void PackedItems::assign(std::span<const ChatItem> items) {
  text_.clear();
  entries_.clear();
  kept_.clear();
  std::size_t length = 0;
  for (const ChatItem& item : items) length += packed_length(item);
  text_.reserve(length);
  entries_.reserve(items.size());
  for (const ChatItem& item : items) {
    Entry e;
    if (const std::string* t = text_of(item)) {
      e.kind = static_cast<std::uint8_t>(item.body.index());
      e.texts[0] = put(*t);
    } else if (const auto* tool = item.get<ToolItem>(); tool && tool->images.empty()) {
      e.kind = kind_of<ToolItem>();
      e.status = static_cast<std::uint8_t>(tool->status);
      e.texts[kToolId] = put(tool->id);
      e.texts[kToolTitle] = put(tool->title);
      auto optional = [&](ToolText at, const std::optional<std::string>& s) {
        if (!s) return;
        // kToolDetail is 2 and sets bit value 4; kToolCode is 5 and sets 32, which still fits the
        // eight bits. An empty text sets its bit too, with length 0, so at can tell it from an
        // absent one.
        e.present |= std::uint8_t(1u << at);
        e.texts[at] = put(*s);
      };
      optional(kToolDetail, tool->detail);
      if (tool->path) {
        e.present |= std::uint8_t(1u << kToolPath);
        e.texts[kToolPath] = put(tool->path->native());
      }
      optional(kToolOutput, tool->output);
      optional(kToolCode, tool->code);
    } else {
      e.kind = kKept;
      // The index is read before the push, so it names the place the copy is about to take.
      e.index = kept_.size();
      kept_.push_back(item);
    }
    entries_.push_back(e);
  }
}

ChatItem PackedItems::at(std::size_t i) const {
  const Entry& e = entries_[i];
  if (e.kind == kKept) return kept_[e.index];
  if (e.kind == kind_of<ToolItem>()) {
    ToolItem tool;
    tool.id = std::string(text(e.texts[kToolId]));
    tool.title = std::string(text(e.texts[kToolTitle]));
    auto optional = [&](ToolText at) -> std::optional<std::string> {
      if (!(e.present & (1u << at))) return std::nullopt;
      return std::string(text(e.texts[at]));
    };
    tool.detail = optional(kToolDetail);
    if (auto path = optional(kToolPath)) tool.path = std::filesystem::path(std::move(*path));
    tool.output = optional(kToolOutput);
    tool.status = static_cast<ToolStatus>(e.status);
    tool.code = optional(kToolCode);
    return ChatItem(std::move(tool));
  }
  std::string t(text(e.texts[0]));
  if (e.kind == kind_of<AssistantItem>()) return ChatItem(AssistantItem{std::move(t)});
  if (e.kind == kind_of<ThinkingItem>()) return ChatItem(ThinkingItem{std::move(t)});
  // Only error texts are left here. A further kind added to text_of needs its own branch above, or
  // it would come back as an error.
  return ChatItem(ErrorItem{std::move(t)});
}

}  // namespace mirvane::core
