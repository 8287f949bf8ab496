/*
 * Draws an agent's tile with QPainter: a rounded square in the agent's chart colour with a white
 * initial centred on it. Colour and letter both come from the agent's usage key, and the label
 * function wraps the finished pixmap in a fixed-size QLabel.
 */
#include "desktop/usage/agent_icon.h"

#include "core/usage/model_price.h"
#include "desktop/usage/usage_figures.h"
#include "desktop/usage/usage_painters.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace mirvane::desktop {

namespace {

QString initial(std::string_view agent) {
  const QString key = QString::fromUtf8(agent.data(), static_cast<qsizetype>(agent.size()));
  if (key.isEmpty()) return QStringLiteral("?");
  // One whole character, a pair of surrogates included.
  const qsizetype n = key.at(0).isHighSurrogate() && key.size() > 1 ? 2 : 1;
  return key.left(n).toUpper();
}

}  // namespace

QPixmap agent_icon_pixmap(std::string_view agent, int px, bool dark, qreal dpr) {
  // QPainter cannot paint on a pixmap of no size.
  px = std::max(px, 1);
  // The pixmap is sized in device pixels: 16 px at a ratio of 2 gives 32 by 32, while the painting
  // below still runs from 0 to 16.
  QPixmap pm(QSize(px, px) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, px, px);
  QPainterPath tile;
  tile.addRoundedRect(box, px / 4.0, px / 4.0);
  p.fillPath(tile, usage_qcolor(usage_agent_color(core::usage_agent_key(agent), dark)));
  QFont font;
  // In whole numbers, 18 px gives 90 / 8 = 11; the floor of 1 is for a px of 1, which would give
  // 0.
  font.setPixelSize(std::max(1, px * 5 / 8));
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, initial(core::usage_agent_key(agent)));
  return pm;
}

QLabel* agent_icon(std::string_view agent, int px, bool dark, qreal dpr, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("agent-icon"));
  label->setTextFormat(Qt::PlainText);
  label->setFixedSize(px, px);
  label->setPixmap(agent_icon_pixmap(agent, px, dark, dpr));
  return label;
}

}  // namespace mirvane::desktop
