/*
 * Turns the theme of a widget's window into the colours, icons and dots that the workspace's
 * widgets draw with. The colours are looked up afresh on each call and handed out by value, so
 * nothing is cached here and a widget already made keeps the look it was given. Icons and dots
 * take two widgets: `themed` supplies the theme, and `parent` becomes the owner of the new widget.
 * Without a parent the caller owns it, and icons are drawn for a pixel ratio of 1.
 */
#include "desktop/terminal_workspace/terminal_workspace_look.h"

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace mirvane::desktop {

WorkspaceColors workspace_colors(const QWidget* widget) {
  const BuiltTheme* shown = widget ? theme_of(widget) : nullptr;
  // The system theme is built only when the window has none. It must be a named local, as `t`
  // refers to it until the colours are copied out.
  const BuiltTheme fallback = shown ? BuiltTheme{} : build_theme("system", false, {});
  const BuiltTheme& t = shown ? *shown : fallback;
  auto c = [&](ThemeSlot s) { return theme_color(t, s); };
  // Filled by position, and the fields are all of one type: reordering `WorkspaceColors` would
  // swap colours without a compile error.
  return WorkspaceColors{c(ThemeSlot::WindowBackground), c(ThemeSlot::Text),        c(ThemeSlot::MutedText),
                         c(ThemeSlot::Border),           c(ThemeSlot::Accent),      c(ThemeSlot::Success),
                         c(ThemeSlot::Warning),          c(ThemeSlot::Danger),      c(ThemeSlot::Tint5),
                         c(ThemeSlot::Tint9),            c(ThemeSlot::SidebarBackground),
                         c(ThemeSlot::RaisedBackground)};
}

QString css_at(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return css_color(c);
}

QPixmap terminal_glyph(int px, const QColor& color, qreal dpr) {
  // Rounded up to whole device pixels: 15 px at a ratio of 1.5 is 22.5, so 23.
  const int device = static_cast<int>(std::ceil(px * dpr));
  QPixmap pixmap(device, device);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below use a 24 by 24 grid. The frame's stroke, 2 wide, reaches from 1.5 to 22.5
  // across, so it is not clipped.
  p.scale(device / 24.0, device / 24.0);
  QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 3.5, 3.5);
  QPainterPath chevron;
  chevron.moveTo(7.5, 10);
  chevron.lineTo(10.5, 12.5);
  chevron.lineTo(7.5, 15);
  p.drawPath(chevron);
  p.drawLine(QPointF(13, 15), QPointF(16.5, 15));
  p.end();
  // Set after the painting: a painter opened on a pixmap that already had the ratio would scale by
  // it a second time.
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

QWidget* pane_icon(AgentIcons& icons, const std::optional<std::string>& agent, int px, const QWidget* themed,
                   QWidget* parent) {
  const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
  const BuiltTheme* t = themed ? theme_of(themed) : nullptr;
  if (agent) return agent_icon_label(icons, *agent, px, t && t->dark, dpr, workspace_colors(themed).muted, parent);
  auto* label = new QLabel(parent);
  label->setPixmap(terminal_glyph(px, workspace_colors(themed).muted, dpr));
  label->setFixedSize(px, px);
  return label;
}

QWidget* status_dot(const std::optional<std::string>& status, double diameter, const QWidget* themed,
                    QWidget* parent) {
  const WorkspaceColors c = workspace_colors(themed);
  QColor fill = c.muted;
  // Only the fallback is faint, since a known status replaces the whole colour. An unknown status
  // looks the same as none.
  fill.setAlphaF(0.35f);
  if (status == "waiting") fill = c.warning;
  else if (status == "working") fill = c.success;
  else if (status == "error") fill = c.danger;
  else if (status == "done") fill = c.primary;
  auto* dot = new QWidget(parent);
  const int d = static_cast<int>(std::lround(diameter));
  dot->setFixedSize(d, d);
  dot->setAttribute(Qt::WA_StyledBackground);
  dot->setStyleSheet(QString("background: %1; border-radius: %2px;").arg(css_color(fill)).arg(diameter / 2));
  return dot;
}

}  // namespace mirvane::desktop
