// A strip of tabs that scrolls sideways: as wide as its tabs while there is
// room, narrower (down to nothing) when there is less, scrolled by the wheel
// then, one tab kept in view. The tabs keep their own widths, so they never
// lie over each other. Lives on the UI thread; owned by its Qt parent.
#pragma once

#include <QPointer>
#include <QScrollArea>

namespace mirvane::desktop {

class TabScrollArea : public QScrollArea {
 public:
  // `height`: the height asked for while there are no tabs. With
  // `fixed_height` the strip keeps its tabs' height as its least, else it
  // may shrink to nothing and grows with its row.
  TabScrollArea(QWidget* parent, int height, bool fixed_height);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // `tab` is scrolled into view now, once the event loop has laid the tabs
  // out, and after every change of width.
  void keep_in_view(QWidget* tab);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void show_kept();

  int height_;
  bool fixed_height_;
  QPointer<QWidget> kept_;
};

}  // namespace mirvane::desktop
