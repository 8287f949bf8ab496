#include "desktop/style/deferred_icon_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <optional>

namespace mirvane::desktop {

namespace {

// An icon that asks the style for its picture on first use and then draws
// what it got. A style gone by then leaves the icon empty.
class StyleIconEngine : public QIconEngine {
 public:
  StyleIconEngine(const QStyle* style, QStyle::StandardPixmap which, std::optional<Qt::LayoutDirection> direction)
      : style_(style), which_(which), direction_(direction) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  // Not null before it is read: a button shows that it has an icon.
  bool isNull() override { return loaded_ && loaded_->isNull(); }
  QIconEngine* clone() const override { return new StyleIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!loaded_) {
      // The pictures point the way the text runs: the asker's, when it said.
      QStyleOption option;
      if (direction_) option.direction = *direction_;
      loaded_ = style_ ? style_->standardIcon(which_, direction_ ? &option : nullptr) : QIcon();
    }
    return *loaded_;
  }

  QPointer<const QStyle> style_;
  QStyle::StandardPixmap which_;
  std::optional<Qt::LayoutDirection> direction_;
  std::optional<QIcon> loaded_;
};

}  // namespace

DeferredIconStyle::DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                      const QWidget* widget) const {
  if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
    return QIcon(new StyleIconEngine(baseStyle(), which,
                                     option ? std::optional(option->direction) : std::nullopt));
  return QProxyStyle::standardIcon(which, option, widget);
}

}  // namespace mirvane::desktop
