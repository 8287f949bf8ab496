/*
 * Builds a masked line edit from stock Qt parts. The factory sets the mask, switches off two mouse
 * routes for the text, and adds an event filter for the keyboard route and a checkable action that
 * flips the mask. Filter and action belong to the input, so they go when it does.
 */
#include "desktop/integrations/secret_input.h"

#include "desktop/settings/settings_page_widget.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>

namespace mirvane::desktop {

namespace {

// Swallows the copy and cut keys (and their shortcut claims).
class NoCopy : public QObject {
 public:
  explicit NoCopy(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ShortcutOverride before KeyPress; accepting it stops a shortcut elsewhere in the
    // window from taking the key, which then arrives as a KeyPress and ends here.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QLineEdit* make_secret_input(QWidget* parent, const QString& name, const QString& placeholder) {
  auto* input = new QLineEdit(parent);
  input->setObjectName(name);
  input->setPlaceholderText(placeholder);
  input->setEchoMode(QLineEdit::Password);
  input->setContextMenuPolicy(Qt::NoContextMenu);
  input->setDragEnabled(false);
  input->installEventFilter(new NoCopy(input));
  QAction* reveal = input->addAction(QIcon(), QLineEdit::TrailingPosition);
  reveal->setObjectName(name + "-reveal");
  reveal->setText(tr_text("Show"));
  reveal->setCheckable(true);
  QObject::connect(reveal, &QAction::toggled, input, [input, reveal](bool on) {
    input->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    reveal->setText(on ? tr_text("Hide") : tr_text("Show"));
  });
  return input;
}

}  // namespace mirvane::desktop
