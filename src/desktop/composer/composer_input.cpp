#include "desktop/composer/composer_input.h"

#include "core/model/threads/tool_describe.h"
#include "desktop/kit/dragged_file_mime.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace mirvane::desktop {

PastedAttachments pasted_attachments(const QMimeData& mime, bool dropped) {
  PastedAttachments out;
  for (const QUrl& url : mime.urls()) {
    if (!url.isLocalFile()) continue;
    const QString file = url.toLocalFile();
    // Folders are never attached; a paste takes image files only.
    if (QFileInfo(file).isDir()) continue;
    if (dropped || core::is_image_file(std::filesystem::path(file.toStdString()))) out.files << file;
  }
  if (!out.files.isEmpty() || dropped) return out;
  for (const QString& format : mime.formats()) {
    if (!format.startsWith("image/")) continue;
    const QByteArray bytes = mime.data(format);
    if (!bytes.isEmpty()) {
      out.images.push_back(bytes);
      return out;
    }
  }
  if (mime.hasImage()) out.image = qvariant_cast<QImage>(mime.imageData());
  return out;
}

ComposerInput::ComposerInput(QWidget* parent) : QPlainTextEdit(parent) { setAcceptDrops(true); }

bool ComposerInput::canInsertFromMimeData(const QMimeData* source) const {
  return !pasted_attachments(*source, false).empty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerInput::insertFromMimeData(const QMimeData* source) {
  PastedAttachments offered = pasted_attachments(*source, false);
  if (offered.empty()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  Q_EMIT attachments_offered(std::move(offered), false);
}

namespace {

// A file dragged from the window's file tree is for attaching, whatever
// else its drag carries (its name as text, for other targets). A drag of
// paths from the desktop is too: it is taken only while one of them names
// a file (not a folder) that is there now. A drag of web links, or of
// anything else, is the text edit's to judge.
enum class PathDrag { not_paths, has_file, no_file };

PathDrag path_drag(const QMimeData& mime) {
  if (mime.hasFormat(kDraggedFileMime)) return PathDrag::has_file;
  if (!mime.hasUrls()) return PathDrag::not_paths;
  bool any_path = false;
  for (const QUrl& url : mime.urls()) {
    if (!url.isLocalFile()) continue;
    any_path = true;
    const QFileInfo info(url.toLocalFile());
    if (info.exists() && !info.isDir()) return PathDrag::has_file;
  }
  return any_path || mime.urls().isEmpty() ? PathDrag::no_file : PathDrag::not_paths;
}

}  // namespace

void ComposerInput::dragEnterEvent(QDragEnterEvent* event) {
  switch (path_drag(*event->mimeData())) {
    case PathDrag::has_file: event->acceptProposedAction(); return;
    case PathDrag::no_file: event->ignore(); return;
    case PathDrag::not_paths: QPlainTextEdit::dragEnterEvent(event); return;
  }
}

void ComposerInput::dragMoveEvent(QDragMoveEvent* event) {
  switch (path_drag(*event->mimeData())) {
    case PathDrag::has_file: event->acceptProposedAction(); return;
    case PathDrag::no_file: event->ignore(); return;
    case PathDrag::not_paths: QPlainTextEdit::dragMoveEvent(event); return;
  }
}

void ComposerInput::dropEvent(QDropEvent* event) {
  if (path_drag(*event->mimeData()) == PathDrag::no_file) {
    event->ignore();
    return;
  }
  if (event->mimeData()->hasFormat(kDraggedFileMime)) {
    const std::optional<DraggedFileBody> file = dragged_file_of(*event->mimeData());
    // Attachments are files of this machine: a path of another device's
    // tree would name whatever file this machine has there, if any.
    if (!file || file->device) {
      event->ignore();
      return;
    }
    event->acceptProposedAction();
    PastedAttachments offered;
    offered.files << QString::fromStdString(file->path.string());
    setFocus(Qt::OtherFocusReason);
    Q_EMIT attachments_offered(std::move(offered), true);
    return;
  }
  PastedAttachments offered = pasted_attachments(*event->mimeData(), true);
  if (offered.files.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  Q_EMIT attachments_offered(std::move(offered), true);
}

}  // namespace mirvane::desktop
