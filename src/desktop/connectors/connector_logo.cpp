/*
 * Draws a connector's logo as a fixed square label. The picture is looked up and rendered first,
 * and a null pixmap from any step of that makes the label fall back to a letter.
 */
#include "desktop/connectors/connector_logo.h"

#include "desktop/connectors/connector_rows.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/tile_label.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace mirvane::desktop {

QPixmap connector_logo_picture(const std::string& name, double icon, KitContext* kit, bool dark, qreal ratio) {
  SharedSvgImage svg = kit ? kit->connector_icons.get(name, dark) : nullptr;
  // A null kit leaves svg null too, so this return also guards the use of kit below.
  if (!svg) return {};
  // Rendered in device pixels, then tagged with the ratio so that it keeps its logical size: icon
  // 20 at ratio 1.5 gives 30 pixels, drawn as 20.
  const int px = static_cast<int>(std::lround(icon * ratio));
  QImage image = kit->renders.get(*svg, QSize(px, px));
  if (image.isNull()) return {};
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QLabel* connector_logo(const std::string& name, const std::string& title, double box, double icon, KitContext* kit,
                       bool dark, QWidget* parent) {
  auto* logo = new TileLabel(parent);
  logo->setObjectName("connector-logo");
  const int side = static_cast<int>(std::lround(box));
  logo->setFixedSize(side, side);
  logo->setAlignment(Qt::AlignCenter);
  if (QPixmap pixmap = connector_logo_picture(name, icon, kit, dark, logo->devicePixelRatioF()); !pixmap.isNull()) {
    logo->setPixmap(pixmap);
    logo->setProperty("logo", "icon");
    return logo;
  }
  logo->setText(QString::fromStdString(connector_logo_letter(name, title)));
  QFont f = logo->font();
  f.setWeight(QFont::DemiBold);
  logo->setFont(f);
  logo->setForegroundRole(QPalette::PlaceholderText);
  logo->setProperty("logo", "letter");
  return logo;
}

}  // namespace mirvane::desktop
