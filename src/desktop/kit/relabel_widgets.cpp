/*
 * Swaps the texts of live widgets from one language to another by looking each shown text up as a
 * key's text in the old language. relabel_widgets walks the application's widgets, relabel_widget
 * picks the getters and setters that suit the widget's class, and relabel calls the setter only
 * when relabelled finds a different text. The current language must already be the new one when
 * the walk starts.
 */
#include "desktop/kit/relabel_widgets.h"

#include "core/model/i18n/i18n.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace mirvane::desktop {

namespace {

// `text` in the current language when it is a key's text in `from`.
bool relabelled(const QString& text, std::uint8_t from, QString& out) {
  if (text.isEmpty()) return false;
  // Kept in a named local because the string_view below points into its bytes.
  const QByteArray utf8 = text.toUtf8();
  const auto key = core::i18n_key_of(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), from);
  if (!key) return false;
  out = QString::fromUtf8(core::i18n_translate(*key));
  // A text that reads the same in both languages counts as unchanged, which spares the widget a
  // needless set.
  return out != text;
}

template <class Get, class Set>
void relabel(std::uint8_t from, Get get, Set set) {
  QString next;
  if (relabelled(get(), from, next)) set(next);
}

void relabel_action(QAction* a, std::uint8_t from) {
  // The text goes before the tool tip: an action without a tool tip of its own returns one made
  // from its text. In the other order that derived tip would be set as an explicit one and stop
  // following the text.
  relabel(from, [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
  relabel(from, [a] { return a->toolTip(); }, [a](const QString& t) { a->setToolTip(t); });
}

void relabel_widget(QWidget* w, std::uint8_t from) {
  relabel(from, [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
  if (w->isWindow()) relabel(from, [w] { return w->windowTitle(); }, [w](const QString& t) { w->setWindowTitle(t); });
  // An action added to several widgets comes up once for each of them.
  for (QAction* a : w->actions()) relabel_action(a, from);
  if (auto* l = qobject_cast<QLabel*>(w)) {
    relabel(from, [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    relabel(from, [b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    relabel(from, [e] { return e->placeholderText(); }, [e](const QString& t) { e->setPlaceholderText(t); });
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
    relabel(from, [e] { return e->placeholderText(); }, [e](const QString& t) { e->setPlaceholderText(t); });
  } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
    relabel(from, [e] { return e->placeholderText(); }, [e](const QString& t) { e->setPlaceholderText(t); });
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    relabel(from, [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
  } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
    for (int i = 0; i < tabs->count(); ++i) {
      relabel(from, [&] { return tabs->tabText(i); }, [&](const QString& t) { tabs->setTabText(i, t); });
      relabel(from, [&] { return tabs->tabToolTip(i); }, [&](const QString& t) { tabs->setTabToolTip(i, t); });
    }
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    for (int i = 0; i < c->count(); ++i)
      relabel(from, [&] { return c->itemText(i); }, [&](const QString& t) { c->setItemText(i, t); });
    // lineEdit() is null for a combo box that is not editable.
    if (c->isEditable() && c->lineEdit())
      relabel(from, [c] { return c->lineEdit()->placeholderText(); },
              [c](const QString& t) { c->lineEdit()->setPlaceholderText(t); });
  }
}

}  // namespace

void relabel_widgets(std::uint8_t from) {
  // With the language unchanged there is nothing to replace, so the walk over the widgets is
  // skipped.
  if (from == core::i18n_current_language()) return;
  for (QWidget* w : QApplication::allWidgets()) relabel_widget(w, from);
}

}  // namespace mirvane::desktop
