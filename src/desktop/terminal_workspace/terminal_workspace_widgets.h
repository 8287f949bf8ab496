// Small widgets the terminal workspace's drawings share: a frame that
// tells single clicks (also the third of a triple click) from double
// clicks and asks for its menu, and a rename input that commits on Enter
// and cancels on Escape.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include <functional>

namespace mirvane::desktop {

class ClickFrame : public QFrame {
 public:
  explicit ClickFrame(QWidget* parent);
  std::function<void()> clicked, double_clicked;
  std::function<void(QPoint global)> menu;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  bool pressed_ = false;
  bool after_double_ = false;
};

class RenameInput : public QLineEdit {
 public:
  RenameInput(const QString& text, std::function<void(QString)> edited, std::function<void(bool commit)> done,
              QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::function<void(bool)> done_;
};

}  // namespace mirvane::desktop
