/*
 * Builds a message box on the heap and opens it without blocking, so the caller gets control back
 * before the user has answered. The box holds the callback and deletes itself once closed.
 */
#include "desktop/shell/confirm_prompt.h"

#include "core/model/i18n/i18n.h"

#include <QMessageBox>
#include <QPushButton>

namespace mirvane::desktop {

void ask_to_confirm(QWidget* parent, const ConfirmPrompt& prompt, std::function<void()> confirmed) {
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(prompt.title),
                              QString::fromStdString(prompt.title), QMessageBox::NoButton, parent);
  box->setObjectName("confirm_prompt");
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(QString::fromStdString(prompt.body));
  QPushButton* yes = box->addButton(QString::fromStdString(prompt.confirm), QMessageBox::AcceptRole);
  yes->setObjectName("confirm_prompt_ok");
  QPushButton* no = box->addButton(QString::fromStdString(core::i18n_translate_owned("Cancel")), QMessageBox::RejectRole);
  no->setObjectName("confirm_prompt_cancel");
  // Return at first and Escape both land on Cancel, so a stray key confirms nothing.
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Escape also arrives here, as a click on `no`, hence the comparison; an empty `confirmed` is
  // skipped.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, confirmed = std::move(confirmed)](QAbstractButton* b) {
    if (b == yes && confirmed) confirmed();
  });
  box->open();
}

}  // namespace mirvane::desktop
