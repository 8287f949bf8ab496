/*
 * Shows the picker in a dialog and turns its `chosen` event into one callback. Use, Cancel and the
 * dialog's own rejection all end in `chosen`, whose handler queues the closing and the reply on
 * the application's event loop. The layer holds the model and owns the view.
 */
#include "desktop/projects/folder_picker_layer.h"

#include "core/model/i18n/i18n.h"
#include "desktop/projects/folder_picker_view.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace mirvane::desktop {

namespace {

constexpr int kModalWidth = 480;

}  // namespace

FolderPickerOps device_picker_ops(QObject* owner, const std::string& device) {
  QPointer<QObject> guard(owner);
  const Post post = [guard](std::function<void()> f) {
    if (guard) QMetaObject::invokeMethod(guard.data(), std::move(f), Qt::QueuedConnection);
  };
  return device_folder_ops(device_service_call_default(), device, blocking_pool_runner(), post);
}

FolderPickerLayer::FolderPickerLayer(std::shared_ptr<FolderPicker> picker, std::string_view title, const char* name,
                                     QWidget* parent)
    : QDialog(parent), picker_(std::move(picker)) {
  setObjectName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(core::i18n_translate_owned(title)));
  setFixedWidth(kModalWidth);
  auto* layout = new QVBoxLayout(this);
  view_ = new FolderPickerView(*picker_, this);
  layout->addWidget(view_);
}

// The view goes first: its destructor disconnects from the picker, which may die with `picker_`,
// and QWidget would delete its children only after that member was released.
FolderPickerLayer::~FolderPickerLayer() { delete view_; }

void open_shared_folder_layer(QWidget* parent, FolderPickerOps ops,
                              std::function<void(std::optional<std::filesystem::path>)> done) {
  auto picker = std::make_shared<FolderPicker>(std::move(ops));
  auto* layer = new FolderPickerLayer(picker, "Shared folder", "shared-folder-modal", parent);
  // Shared so that copies of the handler empty the same function: Use followed by Escape queues
  // two answers, and the second finds nothing to call.
  auto answer = std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(done));
  QPointer<FolderPickerLayer> shown(layer);
  // The picker's one answer closes the layer, once its signal returned.
  picker->chosen.connect([shown, answer](const std::optional<std::string>& path) {
    QMetaObject::invokeMethod(
        qApp,
        [shown, answer, path] {
          if (shown) {
            // hide() does not emit rejected, so closing here does not cancel the picker again.
            shown->hide();
            shown->deleteLater();
          }
          if (auto reply = std::exchange(*answer, nullptr))
            reply(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
        },
        Qt::QueuedConnection);
  });
  // Escape or the window's close: the picker's Cancel.
  QObject::connect(layer, &QDialog::rejected, layer, [picker] { picker->cancel(); });
  // Returns at once; the answer comes later through `done`.
  layer->open();
}

}  // namespace mirvane::desktop
