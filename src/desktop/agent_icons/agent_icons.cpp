/*
 * Draws an agent's icon from the picture chosen for it, or from the built-in icon while no decoded
 * picture is at hand. A request looks up the chosen path, then the decoded_ cache by path and
 * device size; a miss starts a coroutine that decodes on the blocking pool, fills the entry and
 * emits picture_ready. Labels listen to that signal and ask for their icon again, which now finds
 * the cached image.
 */
#include "desktop/agent_icons/agent_icons.h"

#include "desktop/agent_icons/agent_logo.h"
#include "desktop/hub/blocking.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace mirvane::desktop {

namespace {

// The path is taken by value because the coroutine can outlive the call that started it. `decoded`
// points into `icons`, so it may be touched only after the null check below.
QCoro::Task<> decode_task(QPointer<AgentIcons> icons, std::filesystem::path path, int side,
                          std::map<std::pair<std::filesystem::path, int>, std::optional<QImage>>* decoded) {
  auto job = [path, side] { return decode_agent_picture(path, side); };
  QImage image = co_await on_blocking_pool(std::move(job));
  if (icons.isNull()) co_return;
  const auto key = std::make_pair(path, side);
  (*decoded)[key] = std::move(image);
  Q_EMIT icons->picture_ready();
}

}  // namespace

QImage decode_agent_picture(const std::filesystem::path& path, int side) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() || side <= 0) return {};
  QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // An 80 x 40 picture at side 32 is scaled to 64 x 32, then cut from x = 16, which keeps the
  // middle.
  return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}

AgentIcons::AgentIcons(AgentPictures& pictures, SvgRenderCache& renders, QObject* parent)
    : QObject(parent), pictures_(pictures), renders_(renders) {}

QPixmap AgentIcons::icon(std::string_view agent, int px, bool dark, qreal dpr, const QColor& muted) {
  px = std::max(px, 1);
  const std::optional<std::filesystem::path> path = pictures_.custom_path(std::string(agent));
  if (!path) return builtin_agent_icon(renders_, agent, px, dark, dpr, muted);
  return picture(*path, agent, px, dark, dpr, muted);
}

QPixmap AgentIcons::picture(const std::filesystem::path& path, std::string_view agent, int px, bool dark, qreal dpr,
                            const QColor& muted) {
  px = std::max(px, 1);
  // Rounded up to whole device pixels: 18 px at 1.25 gives 22.5, so 23.
  const int side = static_cast<int>(std::ceil(px * dpr));
  const auto key = std::make_pair(path, side);
  auto it = decoded_.find(key);
  if (it == decoded_.end()) {
    // The empty entry goes in before the decode starts, so further calls for the same key start no
    // second one. Map iterators stay valid, so `it` sees an image stored during the call.
    it = decoded_.emplace(key, std::nullopt).first;
    // A decode the pool finished before it was awaited has filled the
    // entry already (and told the views, while they still drew the old
    // picture): draw it now.
    (void)decode_task(QPointer<AgentIcons>(this), path, side, &decoded_);
  }
  if (!it->second || it->second->isNull()) return builtin_agent_icon(renders_, agent, px, dark, dpr, muted);
  QPixmap pm(QSize(side, side));
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(0, 0, side, side), 0.22 * side, 0.22 * side);
  p.setClipPath(box);
  p.drawImage(QRectF(0, 0, side, side), *it->second);
  p.end();
  // Set last, so that the drawing above works in device pixels.
  pm.setDevicePixelRatio(dpr);
  return pm;
}

AgentIcons& shared_agent_icons(KitContext& kit) {
  if (!kit.agent_icons) kit.agent_icons = std::make_unique<AgentIcons>(kit.agent_pictures, kit.renders);
  return static_cast<AgentIcons&>(*kit.agent_icons);
}

QLabel* agent_icon_label(AgentIcons& icons, std::string_view agent, int px, bool dark, qreal dpr, const QColor& muted,
                         QWidget* parent) {
  px = std::max(px, 1);
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("agent-icon"));
  label->setTextFormat(Qt::PlainText);
  label->setFixedSize(px, px);
  // A decode that ends during this call signals before the label is connected; icon() then returns
  // the new picture itself.
  label->setPixmap(icons.icon(agent, px, dark, dpr, muted));
  // The signal comes from `icons`, alive while it is delivered; the
  // connection ends with the label.
  QObject::connect(&icons, &AgentIcons::picture_ready, label,
                   [label, icons = &icons, agent = std::string(agent), px, dark, dpr, muted] {
                     label->setPixmap(icons->icon(agent, px, dark, dpr, muted));
                   });
  return label;
}

}  // namespace mirvane::desktop
