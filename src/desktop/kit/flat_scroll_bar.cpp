/*
 * Paints a scroll bar from a cached pixmap, while the style goes on deciding where the handle and
 * the arrows are. Each paint gathers what affects the picture into a Look and asks the cache for a
 * matching pixmap; the drawing callback it passes along renders one through paint_bar. Whatever
 * paint_bar comes to depend on must therefore also be a field of Look, or a stale picture could be
 * shown.
 */
#include "desktop/kit/flat_scroll_bar.h"

#include <QCursor>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace mirvane::desktop {
namespace {

// Blends each channel linearly: t = 0 gives `a`, t = 1 gives `b`. A channel going from 255 to 0 at
// t = 0.25 ends near 191. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A pill along the bar's length inside `r`: the straight middle as one
// opaque fill, only the two round ends antialiased.
void fill_pill(QPainter& p, const QRectF& r, Qt::Orientation orientation, const QColor& colour) {
  const qreal d = orientation == Qt::Vertical ? r.width() : r.height();
  const qreal length = orientation == Qt::Vertical ? r.height() : r.width();
  if (d <= 0 || length <= 0) return;
  // A pill no longer than it is thick has no straight middle: taking a cap off both ends would
  // leave an empty or inverted rectangle.
  if (length <= d) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(r, d / 2, d / 2);
    return;
  }
  const qreal cap = d / 2;
  const QRectF middle = orientation == Qt::Vertical ? r.adjusted(0, cap, 0, -cap) : r.adjusted(cap, 0, -cap, 0);
  p.fillRect(middle, colour);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  if (orientation == Qt::Vertical) {
    // Qt counts chord angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 0 and sweeping 180 degrees gives the upper half disc; starting at 180 gives the
    // lower one.
    p.drawChord(QRectF(r.left(), r.top(), d, d), 0, 180 * 16);
    p.drawChord(QRectF(r.left(), r.bottom() - d, d, d), 180 * 16, 180 * 16);
  } else {
    p.drawChord(QRectF(r.left(), r.top(), d, d), 90 * 16, 180 * 16);
    p.drawChord(QRectF(r.right() - d, r.top(), d, d), 270 * 16, 180 * 16);
  }
}

}  // namespace

FlatScrollBar::FlatScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  // Qt skips clearing the background for this widget, so each paint has to cover the whole bar;
  // paint_bar's groove fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect FlatScrollBar::handle_rect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
}

void FlatScrollBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QColor groove = palette().color(QPalette::Window);
  const QColor ink = palette().color(QPalette::WindowText);
  Look look;
  look.size = size();
  look.dpr = devicePixelRatioF();
  look.groove = groove.rgba();
  look.ink = ink.rgba();
  look.orientation = orientation();
  // With nothing to scroll, `slider` and `strength` keep their defaults, so they cannot make two
  // empty looks differ.
  look.empty = minimum() == maximum() || !isEnabled();
  look.state = static_cast<int>(opt.state);
  if (!look.empty) {
    look.slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    const bool on_handle = underMouse() && look.slider.contains(mapFromGlobal(QCursor::pos()));
    look.strength = isSliderDown() ? 2 : on_handle ? 1 : 0;
  }
  const QPixmap& picture = looks_.picture(look, [&] {
    // The pixmap is sized in device pixels: a 14 x 400 bar at a ratio of 1.5 gets 21 x 600.
    // Setting the ratio afterwards lets paint_bar keep drawing in the widget's coordinates.
    QPixmap drawn((QSizeF(look.size) * look.dpr).toSize());
    drawn.setDevicePixelRatio(look.dpr);
    {
      // The inner scope ends this painter before the pixmap is handed back.
      QPainter p(&drawn);
      paint_bar(p, opt, look);
    }
    return drawn;
  });
  QPainter p(this);
  p.drawPixmap(0, 0, picture);
}

void FlatScrollBar::paint_bar(QPainter& p, const QStyleOptionSlider& opt, const Look& look) {
  const QColor groove = QColor::fromRgba(look.groove);
  const QColor ink = QColor::fromRgba(look.ink);
  p.fillRect(QRect(QPoint(0, 0), look.size), groove);
  if (look.empty) return;

  constexpr double kStrengths[] = {0.25, 0.35, 0.45};
  const double strength = kStrengths[look.strength];
  // The handle a little narrower than the bar, centred across it.
  QRectF handle = look.slider;
  const qreal across = orientation() == Qt::Vertical ? handle.width() : handle.height();
  // A quarter is taken off each side, but at least 2 px: a handle 14 px across is inset by 3.5 and
  // painted 7 wide.
  const qreal inset = std::max<qreal>(2, across / 4);
  handle = orientation() == Qt::Vertical ? handle.adjusted(inset, 1, -inset, -1)
                                         : handle.adjusted(1, inset, -1, -inset);
  fill_pill(p, handle, orientation(), mixed(groove, ink, strength));

  // fill_pill leaves antialiasing switched on, so it is reset before the arrow glyphs are drawn.
  p.setRenderHint(QPainter::Antialiasing, false);
  const struct {
    QStyle::SubControl control;
    QStyle::PrimitiveElement vertical;
    QStyle::PrimitiveElement horizontal;
  } arrows[] = {
      {QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowLeft},
      {QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown, QStyle::PE_IndicatorArrowRight},
  };
  const QColor glyph_colour = mixed(groove, ink, 0.55);
  for (const auto& arrow : arrows) {
    const QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt, arrow.control, this);
    if (r.isEmpty()) continue;
    QStyleOption glyph;
    glyph.initFrom(this);
    glyph.rect = r;
    // initFrom replaces the palette, so the colours are set after it. Both roles get the same
    // colour, whichever of the two the style draws its arrow with.
    glyph.palette.setColor(QPalette::ButtonText, glyph_colour);
    glyph.palette.setColor(QPalette::WindowText, glyph_colour);
    style()->drawPrimitive(orientation() == Qt::Vertical ? arrow.vertical : arrow.horizontal, &glyph, &p, this);
  }
}

}  // namespace mirvane::desktop
