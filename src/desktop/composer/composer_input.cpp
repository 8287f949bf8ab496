#include "desktop/composer/composer_input.h"

#include "core/model/threads/tool_describe.h"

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

void ComposerInput::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void ComposerInput::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragMoveEvent(event);
}

void ComposerInput::dropEvent(QDropEvent* event) {
  PastedAttachments offered = pasted_attachments(*event->mimeData(), true);
  if (offered.files.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  Q_EMIT attachments_offered(std::move(offered), true);
}

}  // namespace mirvane::desktop
