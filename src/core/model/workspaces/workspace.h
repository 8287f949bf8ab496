// The workspace record: projects (folders) of one device grouped under a
// title and an icon. The desktop gets the list in the service's snapshot
// and devices exchange it through the device sync.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// A project's icon: an emoji, or a PNG image as Base64 text. Written
// {"Emoji": "<text>"} or {"Png": "<text>"}.
struct ProjectIcon {
  enum class Kind { Emoji, Png };
  Kind kind = Kind::Emoji;
  std::string value;

  bool operator==(const ProjectIcon&) const = default;

  static bool codec_read(base::codec::Value& v, ProjectIcon& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const ProjectIcon& icon) {
    w.begin_object();
    w.key(icon.kind == Kind::Emoji ? "Emoji" : "Png");
    w.string(icon.value);
    w.end_object();
  }
};

// Written with every key up to `projects` (an unset text as null), then the
// name, icon and removed-folder collections only when they hold something.
// Read from either form: a key that is missing or null takes its default.
struct Workspace {
  std::string id;
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> device;
  std::optional<std::string> device_name;
  std::vector<std::filesystem::path> projects;
  // Keyed by project folder path.
  std::map<std::string, std::string> project_names;
  std::map<std::string, ProjectIcon> project_icons;
  std::vector<std::filesystem::path> removed_projects;

  bool operator==(const Workspace&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Workspace", required("id", &Workspace::id),
                  required("title", &Workspace::title),
                  defaulted("icon", &Workspace::icon), defaulted("device", &Workspace::device),
                  defaulted("device_name", &Workspace::device_name),
                  defaulted("projects", &Workspace::projects),
                  defaulted("project_names", &Workspace::project_names).omit_if_empty(),
                  defaulted("project_icons", &Workspace::project_icons).omit_if_empty(),
                  defaulted("removed_projects", &Workspace::removed_projects).omit_if_empty());
  }

  // One workspace, in object or array shape.
  static base::Result<Workspace> read_json_value(base::codec::Value value);
  // A JSON array of workspaces; the first failing one fails the list.
  static base::Result<std::vector<Workspace>> read_json_list(base::codec::Value value);
};

}  // namespace mirvane::core
