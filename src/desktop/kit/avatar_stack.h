// Small pictures that stand for several things or for a workspace: a
// group's stack of up to three member avatars, and a workspace's emoji or
// initial on a rounded tile.
#pragma once

#include "desktop/kit/kit_context.h"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Where the i-th of `count` member circles sits in a size x size box: one
// fills the box; more are 0.72 of it, stepped evenly across the width, the
// odd ones lowered to the bottom.
struct StackCircle {
  double left = 0;
  double top = 0;
  double side = 0;
};
std::vector<StackCircle> avatar_stack_circles(size_t count, double size);

// A member of a stack: its avatar text and the key that seeds its disc.
struct StackMember {
  std::string avatar;
  std::string key;
  bool operator==(const StackMember&) const = default;
};

// The stack of the first three `members`, each in a ring of the window's
// background colour, later ones over earlier ones; with none, the group
// emoji avatar.
class AvatarStackWidget : public QWidget {
  Q_OBJECT

 public:
  AvatarStackWidget(KitContext& kit, std::vector<StackMember> members, int size, bool dark,
                    QWidget* parent = nullptr);
  size_t shown() const { return shown_; }

 private:
  size_t shown_ = 0;
};

// What a workspace's avatar shows: its icon when that is not empty, else
// the title's first character upper-cased (after white space is trimmed),
// "?" for a blank title.
struct WorkspaceAvatarText {
  std::string text;
  // The initial on a tile rather than the icon as it is.
  bool initial = false;
};
WorkspaceAvatarText workspace_avatar_text(const std::optional<std::string>& icon, std::string_view title);

// A size x size workspace avatar: the icon at 0.78 of the size, or the
// initial at 0.55 of it, semibold, on a tile rounded by a quarter of the
// size in the secondary surface colour (`tile`).
class WorkspaceAvatar : public QWidget {
  Q_OBJECT

 public:
  WorkspaceAvatar(const std::optional<std::string>& icon, std::string_view title, int size, QColor tile,
                  QWidget* parent = nullptr);
  void set_workspace(const std::optional<std::string>& icon, std::string_view title);
  const WorkspaceAvatarText& shown() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceAvatarText text_;
  int size_;
  QColor tile_;
};

}  // namespace mirvane::desktop
