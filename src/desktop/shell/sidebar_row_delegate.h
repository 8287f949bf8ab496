// Paints the sidebar list's rows: section headers with their fold
// chevron, project rows with the running dot and the thread count, thread
// rows with their status dot (pulsing while the agent works), and the
// muted "More", empty and Archived rows. The row itself is a
// `SidebarRow` held by the list item.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/panel/sidebar_rows.h"

#include <QStyledItemDelegate>

#include <functional>

namespace mirvane::desktop {

// The list item's roles: the row's element id and its index in the rows.
inline constexpr int kSidebarRowIdRole = Qt::UserRole + 1;
inline constexpr int kSidebarRowIndexRole = Qt::UserRole + 2;

class SidebarRowDelegate : public QStyledItemDelegate {
 public:
  using RowAt = std::function<const SidebarRow*(int index)>;
  // `pulse` gives the running dots' opacity now.
  SidebarRowDelegate(RowAt row, std::function<double()> pulse, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Draws the bot rows' mascots (none: their discs).
  void set_kit(KitContext* kit) { kit_ = kit; }

 private:
  KitContext* kit_ = nullptr;
  RowAt row_;
  std::function<double()> pulse_;
};

}  // namespace mirvane::desktop
