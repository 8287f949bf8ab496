/*
 * Shows a folder chooser without blocking and passes the selection to a callback through the event
 * loop. The parent must be non-null, as it is the context of the connection, and its lifetime
 * guards both the signal and the queued call.
 */
#include "desktop/kit/folder_dialog.h"

#include "core/model/i18n/i18n.h"

#include <QPointer>

namespace mirvane::desktop {

QFileDialog* open_folder_dialog(QWidget* parent, std::function<void(std::filesystem::path)> chosen) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName("folder-dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  const std::string_view open = core::i18n_translate("Open");
  dialog->setLabelText(QFileDialog::Accept, QString::fromUtf8(open.data(), static_cast<qsizetype>(open.size())));
  QPointer<QWidget> owner(parent);
  // The callback is copied into the lambda, because this function returns while the dialog is
  // still open.
  QObject::connect(dialog, &QFileDialog::filesSelected, parent, [owner, chosen](const QStringList& files) {
    if (files.isEmpty() || !owner) return;
    const QByteArray local = files.front().toLocal8Bit();
    std::filesystem::path folder(std::string(local.constData(), static_cast<size_t>(local.size())));
    // Deferred: the dialog finishes closing before the window changes.
    QMetaObject::invokeMethod(
        owner.data(), [owner, chosen, folder] { if (owner) chosen(folder); }, Qt::QueuedConnection);
  });
  dialog->open();
  return dialog;
}

}  // namespace mirvane::desktop
