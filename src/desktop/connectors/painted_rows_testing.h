// Test support for lists of painted rows (PaintedRows): their buttons found
// by element id among the rows near the view, clicked as a user does (the
// row scrolled into view, then a real press and release at the button's
// place), and the texts the rows show. Header only, for tests.
#pragma once

#include "desktop/connectors/painted_rows.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <optional>
#include <vector>

namespace mirvane::testing {

using desktop::PaintedRows;

// The painted rows inside `root` named `name`, or null.
inline PaintedRows* painted_rows(QWidget* root, const QString& name = QStringLiteral("connector-list-content")) {
  if (auto* self = qobject_cast<PaintedRows*>(root); self && self->objectName() == name) return self;
  return root ? root->findChild<PaintedRows*>(name) : nullptr;
}

// The buttons of the rows near the view whose id matches `id`, top to bottom.
inline std::vector<PaintedRows::Found> painted_buttons(PaintedRows* rows, const QRegularExpression& id) {
  std::vector<PaintedRows::Found> out;
  if (!rows) return out;
  for (auto& [name, found] : rows->buttons())
    if (id.match(name).hasMatch()) out.push_back(found);
  return out;
}

inline std::vector<PaintedRows::Found> painted_buttons(PaintedRows* rows, const QString& id) {
  return painted_buttons(rows, QRegularExpression("^" + QRegularExpression::escape(id) + "$"));
}

inline std::optional<PaintedRows::Found> painted_button(PaintedRows* rows, const QString& id) {
  auto all = painted_buttons(rows, id);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Clicks `found` with the mouse: its row scrolled into view first. False
// when it is not in view then.
inline bool click_painted(PaintedRows* rows, const PaintedRows::Found& found) {
  rows->ensure_row_visible(found.row);
  const QRect rect = rows->viewport_rect(PaintedRows::Ref{found.row, found.index});
  if (rect.isEmpty() || !rows->viewport()->rect().contains(rect.center())) return false;
  QTest::mouseMove(rows->viewport(), rect.center());
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  return true;
}

// Clicks the first button named `id`; false when there is none near the view.
inline bool click_painted(PaintedRows* rows, const QString& id) {
  const std::optional<PaintedRows::Found> found = painted_button(rows, id);
  return found && click_painted(rows, *found);
}

}  // namespace mirvane::testing
