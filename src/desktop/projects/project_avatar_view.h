// A project's avatar as a widget: its emoji, its stored PNG icon, an image
// found in its folder (for a project without an icon), else its letters
// on a square tinted by its name. Images are searched and decoded on the
// blocking pool once per icon text or folder for the whole process
// (project_avatar_images.h); the letters show until one is ready and
// whenever none is found.
#pragma once

#include "core/model/workspaces/workspace.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mirvane::desktop {

class ProjectAvatarView : public QWidget {
 public:
  explicit ProjectAvatarView(QWidget* parent);

  void set_project(std::optional<core::ProjectIcon> icon, std::filesystem::path folder, std::string name);
  // What is drawn now: "emoji", "image" or "letters".
  std::string face() const;
  const std::string& letters() const { return letters_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The key of the image wanted now ("png:" text or "folder:" path).
  std::optional<std::string> image_key() const;

  std::optional<core::ProjectIcon> icon_;
  std::filesystem::path folder_;
  std::string name_;
  std::string letters_;
};

}  // namespace mirvane::desktop
