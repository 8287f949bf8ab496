// The painted picture of a read-only text view (a QTextEdit or
// QTextBrowser that shows a document and never takes typing): its
// viewport is painted from a picture of its last paint while nothing that
// paint drew from changed, instead of shaping and drawing the document's
// text again on every frame. The picture is painted again after a change
// of the document or its layout, the selection or cursor, the scroll
// position, the size, the palette, the font, the style, the focus, the
// window's activation or the enabled state.
//
// The view owns it and calls `paint` from its paintEvent. UI thread only,
// like the view.
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>

#include <functional>

class QPaintEvent;
class QTextEdit;

namespace mirvane::desktop {

class TextPicture : public QObject {
 public:
  // Watches `view` (its viewport, scroll bars and document) for changes.
  // `background`: what lies under the text where the viewport fills no
  // background of its own (the picture is made on it, so the text's
  // antialiasing is that of a paint on the view); without it such a view
  // is painted directly.
  explicit TextPicture(QTextEdit& view, QColor background = QColor());

  // Paints the viewport for `event`: from the picture while it holds, else
  // through `paint_view` (the view's own paintEvent). After a second paint
  // with nothing changed since the first, the picture is made, from the
  // event loop (so a view that changes at every frame, as a streaming
  // reply, is never painted twice a frame). Always paints through
  // `paint_view` where a picture could draw apart (a fractional device
  // pixel ratio, a viewport without an opaque background of its own or an
  // opaque `background`), and where the picture would be large (a long
  // reply's whole height).
  void paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_view);

  // The picture no longer holds: the view is painted directly until it is
  // made again.
  void invalidate();
  // Whether the next paint comes from the picture (for tests).
  bool valid() const { return valid_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_document();
  bool can_picture() const;
  void make();

  QTextEdit& view_;
  QColor background_;
  QPixmap picture_;
  bool valid_ = false;
  bool making_ = false;
  bool make_posted_ = false;
  int unchanged_paints_ = 0;
  QObject* watched_document_ = nullptr;
};

}  // namespace mirvane::desktop
