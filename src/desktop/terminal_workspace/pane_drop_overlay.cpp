/*
 * Builds a layer over a card that highlights one half of it, or all of it with a label for the
 * centre. A box layout does the placing, with a stretch standing in for the half that is not
 * highlighted.
 */
#include "desktop/terminal_workspace/pane_drop_overlay.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QWidget>

namespace mirvane::desktop {

// The card owns the returned layer. Its geometry is taken once here, so it does not follow a later
// resize of the card.
QWidget* drop_zone_overlay(core::PaneDropZone zone, const WorkspaceColors& colors, QWidget* card) {
  using Z = core::PaneDropZone;
  auto* layer = new QWidget(card);
  layer->setObjectName("pane-drop-overlay");
  // This also makes QWidget::childAt pass over the layer, so a lookup of the widget under the
  // pointer still finds what lies beneath.
  layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  layer->setGeometry(card->rect());
  const bool across = zone == Z::Left || zone == Z::Right;
  auto* box = new QBoxLayout(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, layer);
  box->setContentsMargins(6, 6, 6, 6);
  box->setSpacing(0);
  auto* highlight = new QFrame(layer);
  highlight->setObjectName("pane-drop-zone");
  // QLabel is a QFrame too, so the name in the selector keeps this border off the label inside.
  highlight->setStyleSheet(QString("QFrame#pane-drop-zone { background: %1; border: 2px solid %2; border-radius: 8px; }")
                               .arg(css_at(colors.primary, 0.14), css_at(colors.primary, 0.75)));
  // Equal stretches share the space: a card 412 wide has 400 inside the margins, so Right gives
  // 200 empty, then 200 highlighted. Center adds no stretch and fills it all.
  if (zone == Z::Right || zone == Z::Bottom) box->addStretch(1);
  box->addWidget(highlight, 1);
  if (zone == Z::Left || zone == Z::Top) box->addStretch(1);
  if (zone == Z::Center) {
    auto* centre = new QVBoxLayout(highlight);
    auto* swap = new QLabel(QString::fromStdString(core::i18n_translate_owned("Swap")), highlight);
    swap->setObjectName("pane-drop-swap");
    swap->setStyleSheet(QString("QLabel { padding: 4px 12px; border-radius: 12px; background: %1; border: 1px solid %2;"
                                " color: %3; font-size: 12px; font-weight: 500; }")
                            .arg(css_at(colors.background, 0.92), css_at(colors.primary, 0.5), css_color(colors.primary)));
    auto* shadow = new QGraphicsDropShadowEffect(swap);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(3);
    shadow->setColor(QColor(0, 0, 0, 26));
    swap->setGraphicsEffect(shadow);
    centre->addWidget(swap, 0, Qt::AlignCenter);
  }
  // A child created after its parent is on screen stays hidden until it is shown explicitly.
  layer->show();
  layer->raise();
  return layer;
}

}  // namespace mirvane::desktop
