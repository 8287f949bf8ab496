/*
 * Writes the error's full text through base::tell() first, then repeats it in a warning over the
 * active window. Without an active window, the written line is the whole report.
 */
#include "desktop/shell/report_failure.h"

#include "base/diag.h"
#include "core/model/i18n/i18n.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <string>

namespace mirvane::desktop {

namespace {
QString tr_text(std::string_view key) { return QString::fromStdString(core::i18n_translate_owned(key)); }
}  // namespace

void report_failure(const base::Error& error) {
  const std::string text = error.full();
  base::tell(text);
  QWidget* window = QApplication::activeWindow();
  if (!window) return;
  auto* box = new QMessageBox(QMessageBox::Warning, tr_text("Mirvane"), tr_text("Mirvane"),
                              QMessageBox::NoButton, window);
  box->setObjectName("failure_prompt");
  box->setInformativeText(QString::fromStdString(text));
  box->addButton(tr_text("OK"), QMessageBox::AcceptRole)->setObjectName("failure_ok");
  box->setWindowModality(Qt::WindowModal);
  // open() returns at once and no pointer to the box is kept, so the box deletes itself when
  // closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace mirvane::desktop
