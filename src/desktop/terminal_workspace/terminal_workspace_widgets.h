// Small widgets the terminal workspace's drawings share: a frame that
// tells single clicks (also the third of a triple click) from double
// clicks and asks for its menu, and a rename input that commits on Enter
// and cancels on Escape.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include <QPointer>

#include <functional>
#include <string>

namespace mirvane::desktop {

// Its own meta-object, so style sheets can name it (see
// click_frame_selector): without one a style sheet sees a plain QFrame.
class TerminalClickFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TerminalClickFrame(QWidget* parent);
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

// The type selector style sheets name TerminalClickFrame and its subclasses
// by: its namespaced class name, spelt as style sheets spell namespaces.
QString click_frame_selector();

// The inline name field: Enter keeps the typed name, Escape drops it, and
// a click anywhere outside it (or Tab away) keeps it as Enter does. `done`
// is called once.
class RenameInput : public QLineEdit {
 public:
  RenameInput(const QString& text, std::function<void(QString)> edited, std::function<void(bool commit)> done,
              QWidget* parent);
  ~RenameInput() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(bool commit);
  // After the event being delivered, which the end may rebuild under.
  void finish_later();

  std::function<void(bool)> done_;
  bool finished_ = false;
};

// Keeps one rename input alive across rebuilds of the rows it sits in, so
// a redraw never cuts the typing short or takes the focus away.
class RenameKeeper {
 public:
  explicit RenameKeeper(QWidget* owner) : owner_(owner) {}
  // Before the rows are rebuilt: the input leaves them.
  void park();
  // The input of `key` under `parent`: the kept one, else a new one with
  // `text` (which takes the focus).
  RenameInput* place(const std::string& key, const QString& text, std::function<void(QString)> edited,
                     std::function<void(bool)> done, QWidget* parent);
  // After the rows were built: an input no row took goes.
  void finish();

 private:
  QWidget* owner_;
  QPointer<RenameInput> input_;
  std::string key_;
  bool placed_ = false;
  bool had_focus_ = false;
};

}  // namespace mirvane::desktop
