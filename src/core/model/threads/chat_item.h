// One item of a thread's transcript, and the records inside items.
//
// The JSON form is shared by the database's item rows, snapshots, the live
// feed and device sync: an item is {"Kind": content}, keys in declaration
// order, absent optional values left out or written as null field by field.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/turn_end.h"
#include "core/model/threads/user_message.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

enum class ToolStatus { Running, Done, Failed };
// Names match the enumerators by position, so a new status needs its name in the same place and a
// larger array size.
constexpr std::array<std::string_view, 3> codec_enum_names(ToolStatus) {
  return {"Running", "Done", "Failed"};
}

// The status is a plain string, so reading accepts any text there, unlike the status of a
// ToolItem, which must name a ToolStatus.
struct PlanEntry {
  std::string content;
  std::string status;

  bool operator==(const PlanEntry&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PlanEntry", required("content", &PlanEntry::content),
                  required("status", &PlanEntry::status));
  }
  static base::Result<PlanEntry> read_json_value(base::codec::Value v) {
    return base::codec::from_value<PlanEntry>(std::move(v));
  }
  base::Result<base::codec::Value> serialize() const { return base::codec::to_value(*this); }
};

// Only id, title and status must be present on reading; the other five fields may be missing and
// then keep their defaults.
struct ToolItem {
  std::string id;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> output;
  // This default serves items built in code. It does not fill in for a missing key, because the
  // layout marks the status as required.
  ToolStatus status = ToolStatus::Running;
  std::optional<std::string> code;
  std::vector<std::filesystem::path> images;

  bool operator==(const ToolItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Tool", required("id", &ToolItem::id), required("title", &ToolItem::title),
                  defaulted("detail", &ToolItem::detail), defaulted("path", &ToolItem::path),
                  defaulted("output", &ToolItem::output), required("status", &ToolItem::status),
                  defaulted("code", &ToolItem::code), defaulted("images", &ToolItem::images));
  }
};

// The options must be present on reading, though the list may be empty, while the decision may be
// missing, so a request can be stored before it has one.
struct ApprovalItem {
  std::string request_id;
  std::string title;
  std::optional<std::string> detail;
  std::vector<std::string> options;
  std::optional<std::string> decision;

  bool operator==(const ApprovalItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Approval", required("request_id", &ApprovalItem::request_id),
                  required("title", &ApprovalItem::title),
                  defaulted("detail", &ApprovalItem::detail),
                  required("options", &ApprovalItem::options),
                  defaulted("decision", &ApprovalItem::decision));
  }
};

// Any handoff between two turn ends counts as an agent change in turn_context_drop(), which does
// not compare from_agent with to_agent.
struct HandoffItem {
  std::string from_agent;
  std::string from_label;
  std::string to_agent;
  std::string to_label;

  bool operator==(const HandoffItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Handoff", required("from_agent", &HandoffItem::from_agent),
                  required("from_label", &HandoffItem::from_label),
                  required("to_agent", &HandoffItem::to_agent),
                  required("to_label", &HandoffItem::to_label));
  }
};

// The kinds whose content is a text.
struct AssistantItem {
  // Reading and writing reach this member by name in code shared by the three text kinds, so it
  // must be called the same in each of them.
  std::string text;
  bool operator==(const AssistantItem&) const = default;
};
// A separate type although its content equals that of AssistantItem: the variant is queried by
// type, and two alternatives of one type could not be told apart that way.
struct ThinkingItem {
  std::string text;
  bool operator==(const ThinkingItem&) const = default;
};
struct ErrorItem {
  std::string text;
  bool operator==(const ErrorItem&) const = default;
};
// Has no layout of its own, because its JSON content is the bare array of entries; codec_read()
// and codec_write() each handle it as a special case.
struct PlanItem {
  std::vector<PlanEntry> entries;
  bool operator==(const PlanItem&) const = default;
};

struct ChatItem {
  // In declaration order: User, Assistant, Thinking, Tool, Approval, Plan,
  // TurnEnd, Handoff, Error.
  using Body = std::variant<UserMessage, AssistantItem, ThinkingItem, ToolItem, ApprovalItem,
                            PlanItem, TurnEnd, HandoffItem, ErrorItem>;
  // The position of a type in Body is also its index into kChatItemKinds, so the two lists must be
  // reordered together.
  Body body;

  // The variant then holds a default UserMessage, its first alternative, so a new item counts as a
  // User item until the body is replaced.
  ChatItem() = default;
  // Not explicit, so an ErrorItem can be passed where a ChatItem is expected. The constraint
  // removes this constructor for types the variant cannot be built from; without it, copying a
  // non-const ChatItem would prefer this template to the copy constructor.
  template <class T>
    requires std::is_constructible_v<Body, T&&>
  ChatItem(T&& b) : body(std::forward<T>(b)) {}

  template <class T>
  bool is() const { return std::holds_alternative<T>(body); }
  // Gives null when the item is of another kind. The pointer leads into the body and must not be
  // used after the body has been assigned another kind.
  template <class T>
  T* get() { return std::get_if<T>(&body); }
  template <class T>
  const T* get() const { return std::get_if<T>(&body); }

  bool operator==(const ChatItem&) const = default;

  // Compact JSON text, the form of the database's item rows and the feeds.
  // Fails only on a path that is not valid UTF-8.
  base::Result<std::string> serialize() const { return base::codec::to_json(*this); }
  // The same as a JSON value, for embedding in larger values.
  base::Result<base::codec::Value> serialize_value() const { return base::codec::to_value(*this); }
  static base::Result<ChatItem> from_json_value(base::codec::Value v) {
    return base::codec::from_value<ChatItem>(std::move(v));
  }

  // On failure the body of out keeps its former value, since each branch assigns it only after its
  // content has been parsed.
  static bool codec_read(base::codec::Value& v, ChatItem& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ChatItem& item);
};

// These names are the JSON keys themselves, so renaming one changes both what is written and which
// stored items can be read.
inline constexpr std::array<std::string_view, 9> kChatItemKinds = {
    "User", "Assistant", "Thinking", "Tool", "Approval", "Plan", "TurnEnd", "Handoff", "Error"};

template <class W>
void ChatItem::codec_write(W& w, const ChatItem& item) {
  using namespace base::codec;
  w.begin_object();
  // An AssistantItem with the text "hi" has index 1 and is written as {"Assistant":"hi"}.
  w.key(kChatItemKinds[item.body.index()]);
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        // The text kinds and the plan define no layout, so their bare content is written here; the
        // other kinds go through their own codec.
        if constexpr (std::is_same_v<B, AssistantItem> || std::is_same_v<B, ThinkingItem> ||
                      std::is_same_v<B, ErrorItem>) {
          w.string(b.text);
        } else if constexpr (std::is_same_v<B, PlanItem>) {
          Codec<std::vector<PlanEntry>>::write(w, b.entries);
        } else {
          Codec<B>::write(w, b);
        }
      },
      item.body);
  w.end_object();
}

}  // namespace mirvane::core
