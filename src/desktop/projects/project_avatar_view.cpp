/*
 * Draws one project's avatar as an emoji, a picture or tinted letters, choosing afresh at each
 * paint. set_project stores the inputs and asks the process-wide image cache for a picture when
 * one is wanted and not yet decoded. When it is ready the widget repaints and face() finds it in
 * the cache, since the widget keeps no picture itself.
 */
#include "desktop/projects/project_avatar_view.h"

#include "desktop/projects/avatars.h"
#include "desktop/projects/project_avatar_images.h"

#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace mirvane::desktop {

ProjectAvatarView::ProjectAvatarView(QWidget* parent) : QWidget(parent) {
  setObjectName("project-avatar");
  const AvatarBox box = project_avatar_box(static_cast<float>(QFontInfo(font()).pixelSize()), std::nullopt);
  // Adding 0.5 before the cast rounds to the nearest pixel: an edge of 22.6 gives 23, where plain
  // truncation would give 22.
  setFixedSize(static_cast<int>(box.edge + 0.5f), static_cast<int>(box.edge + 0.5f));
}

void ProjectAvatarView::set_project(std::optional<core::ProjectIcon> icon, std::filesystem::path folder,
                                    std::string name) {
  icon_ = std::move(icon);
  folder_ = std::move(folder);
  name_ = std::move(name);
  letters_ = project_avatar_initials(name_);
  // A null image counts as decoded here, so a folder known to have no picture is not asked for
  // again.
  if (auto key = image_key(); key && !project_avatar_image(*key)) {
    // The picture may be ready after this widget is destroyed; the QPointer is null by then and
    // the callback does nothing.
    QPointer<ProjectAvatarView> self(this);
    project_avatar_image_load(*key, [self] {
      if (self) self->update();
    });
  }
  update();
}

std::optional<std::string> ProjectAvatarView::image_key() const {
  if (icon_ && icon_->kind == core::ProjectIcon::Kind::Emoji) return std::nullopt;
  // Any stored icon rules out the folder search, so a PNG that does not decode falls back to the
  // letters. The prefixes keep icon texts and folder paths apart in one key space.
  if (icon_) return "png:" + icon_->value;
  if (folder_.empty()) return std::nullopt;
  return "folder:" + folder_.string();
}

std::string ProjectAvatarView::face() const {
  if (icon_ && icon_->kind == core::ProjectIcon::Kind::Emoji) return "emoji";
  const std::optional<std::string> key = image_key();
  const std::optional<QImage> image = key ? project_avatar_image(*key) : std::nullopt;
  return image && !image->isNull() ? "image" : "letters";
}

void ProjectAvatarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AvatarBox box = project_avatar_box(static_cast<float>(QFontInfo(font()).pixelSize()), std::nullopt);
  const QRectF r(0, 0, box.edge, box.edge);
  const std::string shown = face();
  QFont f = font();
  if (shown == "emoji") {
    f.setPixelSize(std::max(1, static_cast<int>(0.72f * box.edge)));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, QString::fromStdString(icon_->value));
    return;
  }
  QPainterPath clip;
  clip.addRoundedRect(r, box.radius, box.radius);
  if (shown == "image") {
    p.setClipPath(clip);
    // face() returned "image", so both the key and its picture exist and can be dereferenced.
    p.drawImage(r, *project_avatar_image(*image_key()));
    return;
  }
  // QColor wants the hue from 0 to 1, so 180 degrees becomes 0.5.
  const double hue = project_avatar_hue(name_) / 360.0;
  p.fillPath(clip, QColor::fromHslF(static_cast<float>(hue), 0.65f, 0.55f, 0.18f));
  p.setPen(QColor::fromHslF(static_cast<float>(hue), 0.65f, 0.45f, 1.0f));
  f.setPixelSize(std::max(1, static_cast<int>(0.42f * box.edge)));
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter, QString::fromStdString(letters_));
}

}  // namespace mirvane::desktop
