// A label whose text the mouse selects, as a label with
// Qt::TextSelectableByMouse, that makes the text machinery behind a
// selection (a text document and its layout) only once it may be used:
// when the pointer enters the label or a button presses on it. Until then
// it measures and paints as a plain label, which costs a long list of such
// labels far less; its size hints are those of the selectable label (asked
// once per text and font of one such label its window keeps hidden), since a
// plain label hints other sizes for wrapped text. Where the two would draw
// the text apart it makes the machinery at once: styled by a style sheet
// of its own, aligned other than left, or given more or less height than
// its text takes (the selectable label centres the text by its document's
// height).
// From then on it is that selectable label, click focus included; a press
// that finds it not yet ready gives it the focus too. For plain text only.
// Until it is ready, a label told the solid colour it stands on paints
// from a kept picture of its text while nothing it draws changed
// (kit/label_picture.h).
//
// UI thread only, like any widget.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>

namespace mirvane::desktop {

class LabelPicture;

class SelectableLabel : public QLabel {
 public:
  explicit SelectableLabel(QWidget* parent = nullptr);

  // Whether the label made its text machinery (the mouse may select).
  bool selection_ready() const;
  // The solid colour under the whole label, on which its picture is made
  // (invalid, as at first: painted directly).
  void set_picture_background(QColor background);
  // The widget whose background (in its background role, read again at
  // each paint) fills everything under the label, in place of a colour;
  // null: none (the colour set last stays). Not owned.
  void set_picture_ground(QWidget* ground);
  // Whether the next paint comes from the kept picture (for tests).
  bool picture_valid() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  struct Hints {
    QString text;
    QFont font;
    bool wrap = false;
    QSize minimum;
    QSize size;
    QSize minimum_hint;
  };
  const Hints& hints() const;
  mutable Hints hints_;
  mutable bool hints_valid_ = false;
  void make_ready();
  // The size last found to draw as the selectable label does.
  QSize drawn_alike_;
  LabelPicture* picture_;
};

}  // namespace mirvane::desktop
