/*
 * Opens the usage panel in a dialog of its own, asking the model to refresh and load the agent
 * names on the way.
 */
#include "desktop/usage/usage_panel.h"

#include "desktop/usage/usage_collect.h"
#include "desktop/usage/usage_panel_parts.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

QWidget* open_usage_dialog(QWidget* window, std::shared_ptr<UsagePanelModel> model, KitContext* kit) {
  model->refresh(false);
  usage_load_names(model, blocking_pool_runner(),
                   [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); });
  auto* dialog = new QDialog(window);
  dialog->setObjectName(QStringLiteral("usage-dialog"));
  dialog->setWindowTitle(usage_tr("Usage"));
  // Closing deletes the dialog and the panel inside it, so the returned pointer is good only until
  // then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* lay = new QVBoxLayout(dialog);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(new UsagePanel(std::move(model), dialog, kit));
  // 720 px tall, never more than the window less 48 px.
  const QSize area = window ? window->size() : QSize(1200, 800);
  // A window of 1200 by 800 gives 1104 held to 1100, and 720. At a height of 200 the floor of 240
  // applies.
  dialog->resize(std::clamp(area.width() - 96, 640, 1100), std::min(720, std::max(240, area.height() - 48)));
  dialog->show();
  return dialog;
}

}  // namespace mirvane::desktop
