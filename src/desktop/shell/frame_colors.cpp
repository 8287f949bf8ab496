/*
 * Gives window elements colours and icons that follow the theme. frame_color asks for the window's
 * theme first and falls back to the widget's palette; the icon functions wrap an engine that
 * stores the slot and not a colour, and calls frame_color at each draw.
 */
#include "desktop/shell/frame_colors.h"

#include "desktop/style/window_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>

#include <string>

namespace mirvane::desktop {

namespace {

// A kit icon whose colour is looked up whenever it is drawn: the slot of
// the theme the widget's window shows now, so a new theme recolours it at
// the next paint.
class FrameIconEngine : public QIconEngine {
 public:
  // The const is dropped only to fit the QPointer, which turns null when the widget is destroyed;
  // the engine just reads from it.
  FrameIconEngine(SvgRenderCache& renders, const QWidget* widget, std::string name, int px, ThemeSlot slot,
                  QPalette::ColorRole fallback)
      : renders_(renders),
        widget_(const_cast<QWidget*>(widget)),
        name_(std::move(name)),
        px_(px),
        slot_(slot),
        fallback_(fallback) {}

  // The copy shares the render cache and watches the same widget, so copied icons follow the theme
  // too.
  QIconEngine* clone() const override { return new FrameIconEngine(*this); }

  // The largest square that fits, capped at px_: 24x20 with px_ 16 gives 16x16, 12x20 gives 12x12.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min({size.width(), size.height(), px_});
    return {side, side};
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // px_ is not applied here, so a 32x32 request is drawn at 32; an empty size still renders at 1.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    const int side = std::max(1, std::min(size.width(), size.height()));
    return kit_icon_pixmap(renders_, name_, colour(mode), side, scale);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = scaledPixmap(rect.size(), mode, state, dpr);
    painter->drawPixmap(rect, pm);
  }

 private:
  // Disabled halves the alpha the colour already has, so 0.8 becomes 0.4.
  QColor colour(QIcon::Mode mode) const {
    QColor c = widget_ ? frame_color(widget_, slot_, fallback_) : QPalette().color(fallback_);
    if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.5f);
    return c;
  }

  SvgRenderCache& renders_;
  QPointer<QWidget> widget_;
  std::string name_;
  int px_;
  ThemeSlot slot_;
  QPalette::ColorRole fallback_;
};

}  // namespace

// The widget must not be null: without a theme its palette is read.
QColor frame_color(const QWidget* widget, ThemeSlot slot, QPalette::ColorRole fallback) {
  if (const BuiltTheme* theme = theme_of(widget)) return theme_color(*theme, slot);
  return widget->palette().color(fallback);
}

QIcon frame_icon(SvgRenderCache& renders, const QWidget* widget, std::string_view name, int px) {
  return frame_icon_in(renders, widget, name, ThemeSlot::MutedText, QPalette::PlaceholderText, px);
}

// The QIcon takes ownership of the engine, and the name is copied because the engine outlives the
// view.
QIcon frame_icon_in(SvgRenderCache& renders, const QWidget* widget, std::string_view name, ThemeSlot slot,
                    QPalette::ColorRole fallback, int px) {
  return QIcon(new FrameIconEngine(renders, widget, std::string(name), px, slot, fallback));
}

}  // namespace mirvane::desktop
