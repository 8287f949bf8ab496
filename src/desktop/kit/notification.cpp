/*
 * Puts a framed, word-wrapped line of text over a window as its child, so no layout has to make
 * room for it. The notice ends its own life, through a timer started in its constructor or a mouse
 * press.
 */
#include "desktop/kit/notification.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kNoticeMs = 5000;

class Notice : public QLabel {
 public:
  Notice(const QString& text, QWidget* window) : QLabel(text, window) {
    setObjectName("notification-error");
    // Markup in the text is shown as typed, not rendered.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(8);
    // The window's tooltip colours, so the notice follows its theme.
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    // With the notice as its context object, the timer dies with it if a click or the window's end
    // comes first.
    QTimer::singleShot(kNoticeMs, this, &QObject::deleteLater);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    deleteLater();
  }
};

}  // namespace

QWidget* push_error_notification(QWidget* window, const std::string& text) {
  auto* notice = new Notice(QString::fromStdString(text), window);
  // The window's width less 24, held between 120 and 360: 300 gives 276, 1000 gives 360. Below 132
  // px the x position further down would turn negative, so it stops at 0.
  const int width = std::min(360, std::max(120, window->width() - 24));
  notice->setFixedWidth(width);
  // Comes after the fixed width, since the height depends on where the text wraps.
  notice->adjustSize();
  notice->move(std::max(0, window->width() - width - 12), 12);
  notice->raise();
  notice->show();
  return notice;
}

}  // namespace mirvane::desktop
