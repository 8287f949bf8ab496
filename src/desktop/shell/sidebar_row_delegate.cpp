/*
 * Draws the sidebar's rows and tells the list how high they are. Both steps take a row index from
 * the model and ask the row_ function for the row behind it, which may be null: the size then
 * falls back to a default and nothing is painted. Bot rows go to the bots' own painter; the other
 * kinds share a background and then a switch that draws their content. Positions are handed along
 * in x, which moves right past whatever was drawn, and project rows also move a right edge
 * inwards.
 */
#include "desktop/shell/sidebar_row_delegate.h"

#include "desktop/bots/bots_row_paint.h"
#include "desktop/shell/frame_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace mirvane::desktop {

namespace {

QColor status_color(const QWidget* w, ThreadRowStatus status) {
  switch (status) {
    case ThreadRowStatus::Running: return frame_color(w, ThemeSlot::Success, QPalette::Link);
    case ThreadRowStatus::Attention: return frame_color(w, ThemeSlot::Warning, QPalette::Link);
    case ThreadRowStatus::Failed: return frame_color(w, ThemeSlot::Danger, QPalette::Link);
    case ThreadRowStatus::Unread: return frame_color(w, ThemeSlot::Accent, QPalette::Highlight);
    // Leaves the switch for the faded colour below, which any value not named here would get too.
    case ThreadRowStatus::Idle: break;
  }
  QColor idle = frame_color(w, ThemeSlot::MutedText, QPalette::PlaceholderText);
  idle.setAlphaF(0.35);
  return idle;
}

}  // namespace

// The pulse may be empty and is tested before it is called; the row function is called without a
// test, so it has to be set.
SidebarRowDelegate::SidebarRowDelegate(RowAt row, std::function<double()> pulse, QObject* parent)
    : QStyledItemDelegate(parent), row_(std::move(row)), pulse_(std::move(pulse)) {}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SidebarRow* row = row_(index.data(kSidebarRowIndexRole).toInt());
  const int line = option.fontMetrics.height();
  // 30 serves the kinds not named below and a missing row. Flat threads grow with the font: a line
  // of 20 pixels gives max(24, 30) + 6 = 36.
  int h = 30;
  if (row && row->kind == SidebarRowKind::SectionHeader) h = 32;
  else if (row && (row->kind == SidebarRowKind::MoreThreads || row->kind == SidebarRowKind::MoreProjects)) h = 28;
  else if (row && row->kind == SidebarRowKind::Thread && row->flat) h = std::max(24, line * 3 / 2) + 6;
  else if (row && row->kind == SidebarRowKind::Bot) h = bots_row_height(option.font);
  // A large font wins over the fixed heights: with a line of 30 pixels a row of 30 becomes 36, so
  // text is not cut off.
  return QSize(option.rect.width(), std::max(h, line + 6));
}

void SidebarRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SidebarRow* row = row_(index.data(kSidebarRowIndexRole).toInt());
  if (!row) return;
  const QWidget* w = option.widget;
  const QRect r = option.rect;
  // Each way out after this point has to restore the painter, or its pen, brush and hint would
  // leak into the next row. The null check comes earlier and needs no restore.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const bool hovered = option.state & QStyle::State_MouseOver;
  // A bot row without its bot data skips this and reaches the switch, which draws nothing for it.
  if (row->kind == SidebarRowKind::Bot && row->bot) {
    // The text colour also decides the last value below: a lightness above 0.5 means light text,
    // as on a dark ground.
    const QColor ink = frame_color(w, ThemeSlot::SidebarText, QPalette::WindowText);
    const BotsRowColours colours{ink,
                                 frame_color(w, ThemeSlot::MutedText, QPalette::PlaceholderText),
                                 frame_color(w, ThemeSlot::Accent, QPalette::Highlight),
                                 frame_color(w, ThemeSlot::SecondaryBackground, QPalette::Button),
                                 frame_color(w, ThemeSlot::Selection, QPalette::Highlight),
                                 frame_color(w, ThemeSlot::Fill10, QPalette::Midlight),
                                 ink.lightnessF() > 0.5};
    paint_bots_row(*p, r, *row->bot, colours, option.font, hovered, kit_);
    p->restore();
    return;
  }
  const QColor text = frame_color(w, ThemeSlot::SidebarText, QPalette::WindowText);
  const QColor muted = frame_color(w, ThemeSlot::MutedText, QPalette::PlaceholderText);
  const bool lit = (row->kind == SidebarRowKind::Thread && row->selected) ||
                   (row->kind == SidebarRowKind::Project && row->highlighted);
  const bool hover_bg = row->kind == SidebarRowKind::Thread || row->kind == SidebarRowKind::Project;
  // A lit row keeps the selection colour under the pointer, since lit is asked first when the
  // colour is chosen. Headers, bots and the remaining kinds get no background here.
  if (lit || (hovered && hover_bg)) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(r.adjusted(4, 1, -4, -1)), 6, 6);
    p->fillPath(bg, frame_color(w, lit ? ThemeSlot::Selection : ThemeSlot::Fill10, QPalette::Highlight));
  }
  QFont font = option.font;
  int x = r.left() + 10;
  switch (row->kind) {
    case SidebarRowKind::SectionHeader: {
      p->setPen(hovered && row->foldable ? text : muted);
      if (row->foldable) {
        // A small chevron: right when folded, down when open.
        const QPointF c(x + 5, r.center().y() + 0.5);
        QPolygonF tri;
        if (row->collapsed) tri << c + QPointF(-2, -4) << c + QPointF(2, 0) << c + QPointF(-2, 4);
        else tri << c + QPointF(-4, -2) << c + QPointF(0, 2) << c + QPointF(4, -2);
        p->drawPolyline(tri);
        // Moves the text past the chevron; headers that cannot fold keep their text at the left
        // margin.
        x += 16;
      }
      p->drawText(QRect(x, r.top(), r.right() - x - 8, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  QString::fromStdString(row->text));
      break;
    }
    case SidebarRowKind::Project: {
      // Content is placed from the right inwards and the name gets the rest. In a row 240 wide,
      // right starts at 229; a badge 18 wide begins at 211 and leaves 207; the running dot takes
      // 201 to 207 and leaves 195, so the name has 185 from x = 10.
      int right = r.right() - 10;
      // Under the pointer the count disappears and its space goes to the dot and the name.
      if (row->count > 0 && !hovered) {
        const QString n = QString::number(row->count);
        const int bw = option.fontMetrics.horizontalAdvance(n) + 10;
        const QRect badge(right - bw, r.center().y() - 9, bw, 18);
        p->setPen(muted);
        p->drawText(badge, Qt::AlignCenter, n);
        right = badge.left() - 4;
      }
      if (row->running) {
        p->setPen(Qt::NoPen);
        p->setBrush(status_color(w, ThreadRowStatus::Running));
        p->drawEllipse(QRectF(right - 6, r.center().y() - 3, 6, 6));
        right -= 12;
      }
      p->setPen(text);
      const QString name = option.fontMetrics.elidedText(QString::fromStdString(row->text), Qt::ElideRight, right - x);
      p->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
      break;
    }
    case SidebarRowKind::Thread: {
      if (row->in_project) x += 12;
      QColor dot = status_color(w, row->status);
      // The pulse scales the dot's own opacity, so 0.5 halves it. Without a pulse function the dot
      // stays steady.
      if (row->status == ThreadRowStatus::Running && pulse_) dot.setAlphaF(dot.alphaF() * pulse_());
      p->setPen(Qt::NoPen);
      p->setBrush(dot);
      p->drawEllipse(QRectF(x, r.center().y() - 3.5, 7, 7));
      x += 15;
      QColor title = text;
      if (!row->selected) title.setAlphaF(0.8);
      p->setPen(title);
      // The hovered row leaves room for its menu button.
      const int width = r.right() - 10 - x - (hovered ? 30 : 0);
      const QString t = option.fontMetrics.elidedText(QString::fromStdString(row->text), Qt::ElideRight, width);
      p->drawText(QRect(x, r.top(), width, r.height()), Qt::AlignVCenter | Qt::AlignLeft, t);
      break;
    }
    case SidebarRowKind::Archived: {
      p->setPen(hovered ? text : muted);
      p->drawText(QRect(x, r.top(), r.width() - 20, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  QString::fromStdString(row->text));
      // Shares the rectangle of the text before it, with the count aligned to the other side.
      p->drawText(QRect(x, r.top(), r.width() - 20, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                  QString::number(row->count));
      break;
    }
    case SidebarRowKind::Bot: break;
    case SidebarRowKind::MoreThreads:
    case SidebarRowKind::MoreProjects:
    case SidebarRowKind::Empty: {
      // Indents the row in step with the font: 13 pixels give 2015 / 100 = 20, plus 8 is 28.
      // pixelSize() is -1 for a font set in points, and the minimum of 18 then applies.
      if (row->kind == SidebarRowKind::MoreThreads) x += std::max(font.pixelSize() * 155 / 100, 18) + 8;
      // An Empty row stays muted under the pointer, while the two More kinds brighten.
      p->setPen(hovered && row->kind != SidebarRowKind::Empty ? text : muted);
      p->drawText(QRect(x, r.top(), r.right() - x - 8, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  QString::fromStdString(row->text));
      break;
    }
  }
  p->restore();
}

}  // namespace mirvane::desktop
