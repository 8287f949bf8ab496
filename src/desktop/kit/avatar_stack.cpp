/*
 * Builds two small pictures: a stack of up to three member avatars, and a workspace's icon or
 * initial. The stack computes its circles first, then creates a ring widget for each member with
 * an AvatarWidget inside. The workspace picture reduces icon and title to a text and a flag, and
 * the flag alone decides between a tile with an initial and a bare icon.
 */
#include "desktop/kit/avatar_stack.h"

#include "base/utf8.h"
#include "desktop/kit/avatar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mirvane::desktop {

namespace {
constexpr size_t kMostShown = 3;
constexpr char kGroupEmoji[] = "\U0001F465";

// One member's circle: a ring in the window's background colour with the
// avatar 1 px inside it.
class StackRing : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The ring is a full disc in the window colour; the avatar, a child widget, is painted over it
  // and leaves a 1 px rim.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(QRectF(rect()));
  }
};
}  // namespace

// Lays the circles in a zigzag, even ones at the top and odd ones at the bottom, with the last
// ending at the right edge. Three in 40 px have side 28.8 and step 5.6: lefts 0, 5.6 and 11.2,
// tops 0, 11.2 and 0. A single circle fills the box, and its separate case avoids dividing by
// zero.
std::vector<StackCircle> avatar_stack_circles(size_t count, double size) {
  std::vector<StackCircle> out;
  if (count == 0) return out;
  const double item = count == 1 ? size : 0.72 * size;
  const double step = count == 1 ? 0 : (size - item) / static_cast<double>(count - 1);
  for (size_t i = 0; i < count; ++i)
    out.push_back(StackCircle{static_cast<double>(i) * step, i % 2 == 0 ? 0 : size - item, item});
  return out;
}

AvatarStackWidget::AvatarStackWidget(KitContext& kit, std::vector<StackMember> members, int size, bool dark,
                                     QWidget* parent)
    : QWidget(parent) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  // Cut before the layout, so the circles are spaced for the members really shown.
  if (members.size() > kMostShown) members.resize(kMostShown);
  shown_ = members.size();
  if (members.empty()) {
    // The parent owns the widget, so no pointer is kept. The fixed seed gives empty stacks the
    // same disc colour in a given mode.
    new AvatarWidget(kit, kGroupEmoji, "group", size, dark, this);
    return;
  }
  const std::vector<StackCircle> circles = avatar_stack_circles(members.size(), size);
  for (size_t i = 0; i < members.size(); ++i) {
    // Siblings are painted in creation order, so later members lie over
    // earlier ones, their rings keeping the circles apart.
    const StackCircle& c = circles[i];
    // At least 3, so that the avatar, 2 px smaller, still has a side of 1.
    const int side = std::max(3, static_cast<int>(std::lround(c.side)));
    auto* ring = new StackRing(this);
    ring->setObjectName(QString("avatar-stack-%1").arg(i));
    ring->setAttribute(Qt::WA_TranslucentBackground);
    ring->setGeometry(static_cast<int>(std::lround(c.left)), static_cast<int>(std::lround(c.top)), side, side);
    auto* avatar = new AvatarWidget(kit, members[i].avatar, members[i].key, side - 2, dark, ring);
    avatar->move(1, 1);
  }
}

WorkspaceAvatarText workspace_avatar_text(const std::optional<std::string>& icon, std::string_view title) {
  // An empty icon counts as none. Any other is used as it is, without trimming.
  if (icon && !icon->empty()) return {*icon, false};
  const std::string_view trimmed = base::trim_unicode_space(title);
  if (trimmed.empty()) return {"?", true};
  char32_t first = 0;
  const size_t n = base::utf8_decode_at(trimmed, 0, first);
  if (n == 0) return {"?", true};
  // Only the first code point is taken, but its upper case may be longer: "ß" becomes "SS".
  return {QString::fromUcs4(&first, 1).toUpper().toStdString(), true};
}

WorkspaceAvatar::WorkspaceAvatar(const std::optional<std::string>& icon, std::string_view title, int size,
                                 QColor tile, QWidget* parent)
    : QWidget(parent), text_(workspace_avatar_text(icon, title)), size_(size), tile_(tile) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void WorkspaceAvatar::set_workspace(const std::optional<std::string>& icon, std::string_view title) {
  WorkspaceAvatarText next = workspace_avatar_text(icon, title);
  // The flag is compared too, because the icon "A" and the initial "A" have equal text but are
  // drawn differently.
  if (next.text == text_.text && next.initial == text_.initial) return;
  text_ = std::move(next);
  update();
}

void WorkspaceAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  QFont font = p.font();
  // At size 40 an initial is 22 px high on a tile with corner radius 10, while an icon is 31 px
  // and has no tile.
  if (text_.initial) {
    QPainterPath tile;
    tile.addRoundedRect(box, 0.25 * size_, 0.25 * size_);
    p.fillPath(tile, tile_);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.55 * size_))));
    font.setWeight(QFont::DemiBold);
  } else {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.78 * size_))));
  }
  p.setFont(font);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(box, Qt::AlignCenter, QString::fromStdString(text_.text));
}

}  // namespace mirvane::desktop
