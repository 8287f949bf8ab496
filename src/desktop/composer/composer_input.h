// The composer's text area. A paste is looked at before the text goes in:
// image data and image files become attachments (reported, not inserted);
// only a paste with neither inserts its text. Dropped files are attachments
// too, and so is a file dragged from the window's file tree; a drag of
// paths is taken only while one of them is an existing file, so a folder
// alone is refused rather than dropped as text.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPlainTextEdit>
#include <QStringList>

#include <vector>

namespace mirvane::desktop {

// What a paste or a drop offers as attachments.
struct PastedAttachments {
  // Encoded image data (the clipboard's own bytes when it gives any).
  std::vector<QByteArray> images;
  // A decoded image the clipboard gives without its bytes.
  QImage image;
  // Local files: all dropped ones; pasted ones only when images.
  QStringList files;
  bool empty() const { return images.empty() && image.isNull() && files.isEmpty(); }
};

// `dropped`: every file counts, not only images.
PastedAttachments pasted_attachments(const QMimeData& mime, bool dropped);

class ComposerInput : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ComposerInput(QWidget* parent = nullptr);

 Q_SIGNALS:
  void attachments_offered(PastedAttachments offered, bool dropped);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace mirvane::desktop
