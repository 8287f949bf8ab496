#include "core/model/tasks/scheduled_task.h"

#include <functional>
#include <span>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// An enumeration written with its variant name under a tag key and its
// content under a content key ({"kind": "bot", "id": "b7"}), or as an array
// [tag, content]. `read_content` reads the content for a variant; it gets
// null for a variant whose content member was absent only when the
// variant carries none.
struct AdjacentLayout {
  std::string_view tag_key;
  std::string_view content_key;
  std::span<const std::string_view> names;
  std::string_view expecting;  // "adjacently tagged enum Owner"
  // Which variants carry a value.
  std::span<const bool> has_content;
};

using ContentReader = std::function<bool(int variant, codec::Value& content, codec::Ctx& ctx)>;

// The variant name of a tag value: a string, or a one-member object with
// the name as key and null as value.
int read_tag(codec::Value& tag, const AdjacentLayout& layout, codec::Ctx& ctx) {
  codec::External ext;
  if (!codec::read_external(tag, layout.names, ext, ctx)) return -1;
  if (!codec::external_unit(ext, ctx)) return -1;
  return ext.index;
}

bool read_adjacent(codec::Value& v, const AdjacentLayout& layout, const ContentReader& read_content,
                   int& variant, codec::Ctx& ctx) {
  if (v.is_object()) {
    variant = -1;
    codec::Value* held = nullptr;
    bool content_seen = false;
    for (auto& m : v.as_object()) {
      if (m.key == layout.tag_key) {
        variant = read_tag(m.value, layout, ctx);
        if (variant < 0) return false;
        if (held && !read_content(variant, *held, ctx)) return false;
      } else if (m.key == layout.content_key) {
        content_seen = true;
        if (variant < 0) {
          // Read once the tag says which variant it belongs to.
          held = &m.value;
        } else if (!read_content(variant, m.value, ctx)) {
          return false;
        }
      }
    }
    if (variant < 0) return ctx.missing_field(layout.tag_key, v.end());
    if (!content_seen && layout.has_content[static_cast<std::size_t>(variant)]) {
      return ctx.missing_field(layout.content_key, v.end());
    }
    return true;
  }
  if (v.is_array()) {
    auto& a = v.as_array();
    if (a.empty()) return ctx.invalid_length(0, layout.expecting, v.end());
    if (!a[0].is_string()) return ctx.invalid_type(a[0], "variant identifier");
    variant = -1;
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
      if (layout.names[i] == a[0].as_string()) variant = static_cast<int>(i);
    }
    if (variant < 0) return ctx.unknown_variant(a[0].as_string(), layout.names, a[0].end());
    if (a.size() < 2) return ctx.invalid_length(1, layout.expecting, v.end());
    if (!read_content(variant, a[1], ctx)) return false;
    if (a.size() > 2) return ctx.invalid_length(a.size(), "fewer elements in array", v.end());
    return true;
  }
  return ctx.invalid_type(v, layout.expecting);
}

bool unit_content(codec::Value& content, std::string_view expecting, codec::Ctx& ctx) {
  if (!content.is_null()) return ctx.invalid_type(content, expecting);
  return true;
}

constexpr std::array<std::string_view, 2> kOwnerNames = {"user", "bot"};
constexpr std::array<bool, 2> kOwnerContent = {false, true};
constexpr std::array<std::string_view, 4> kTargetNames = {"new_thread", "thread", "bot", "group"};
constexpr std::array<bool, 4> kTargetContent = {false, true, true, true};

}  // namespace

bool Owner::codec_read(codec::Value& v, Owner& out, codec::Ctx& ctx) {
  static constexpr AdjacentLayout layout{"kind", "id", kOwnerNames, "adjacently tagged enum Owner",
                                     kOwnerContent};
  int variant = -1;
  if (!read_adjacent(
          v, layout,
          [&](int which, codec::Value& content, codec::Ctx& c) {
            if (which == 0) return unit_content(content, "unit variant Owner::User", c);
            return codec::read(content, out.bot, c);
          },
          variant, ctx)) {
    return false;
  }
  out.kind = static_cast<Kind>(variant);
  // The user's task that a thread made names that thread beside the kind.
  if (out.kind == Kind::User && v.is_object())
    if (codec::Value* thread = v.find("thread")) {
      if (!codec::read(*thread, out.thread, ctx)) return false;
      out.kind = Kind::Thread;
    }
  return true;
}

bool Target::codec_read(codec::Value& v, Target& out, codec::Ctx& ctx) {
  static constexpr AdjacentLayout layout{"kind", "thread", kTargetNames,
                                     "adjacently tagged enum Target", kTargetContent};
  int variant = -1;
  if (!read_adjacent(
          v, layout,
          [&](int which, codec::Value& content, codec::Ctx& c) {
            switch (which) {
              case 0: return unit_content(content, "unit variant Target::NewThread", c);
              case 1: return codec::read(content, out.thread, c);
              default: return codec::read(content, out.id, c);
            }
          },
          variant, ctx)) {
    return false;
  }
  out.kind = static_cast<Kind>(variant);
  return true;
}

base::Result<Schedule> Schedule::from_json_value(codec::Value value) {
  return codec::from_value<Schedule>(std::move(value));
}

base::Result<Owner> Owner::from_json_value(codec::Value value) {
  return codec::from_value<Owner>(std::move(value));
}

base::Result<Target> Target::from_json_value(codec::Value value) {
  return codec::from_value<Target>(std::move(value));
}

base::Result<RunContext> RunContext::from_json_value(codec::Value value) {
  return codec::from_value<RunContext>(std::move(value));
}

base::Result<ScheduledTask> ScheduledTask::from_json_value(codec::Value value) {
  return codec::from_value<ScheduledTask>(std::move(value));
}

base::Result<std::vector<ScheduledTask>> ScheduledTask::read_json_list(codec::Value value) {
  return codec::from_value<std::vector<ScheduledTask>>(std::move(value));
}

}  // namespace mirvane::core
