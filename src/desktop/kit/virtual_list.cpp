/*
 * Shows a long column of rows while holding widgets only for those near the viewport. Changes of
 * keys, size, scroll position or row layout end in relayout, at once or through the event loop. It
 * derives the scroll position from an anchor (a row and a pixel offset), or from the end when
 * following, makes or drops widgets, measures them and repeats until heights settle, then sets the
 * scroll bar and places the rows. User scrolling comes back through scrollContentsBy, which turns
 * the bar's value into a new anchor. tops_ must match the row heights before the anchor is read.
 */
#include "desktop/kit/virtual_list.h"

#include "desktop/kit/flat_scroll_bar.h"
#include "desktop/kit/row_tops.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace mirvane::desktop {
namespace {

// Height assumed for a row never measured.
constexpr int kEstimatedRowPx = 96;
// Relayout passes before the list stops chasing heights that keep changing.
constexpr int kMaxPasses = 8;

}  // namespace

VirtualList::VirtualList(RowFactory factory, int overdraw_px, QWidget* parent)
    : QAbstractScrollArea(parent), factory_(std::move(factory)), overdraw_(overdraw_px) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  verticalScrollBar()->setSingleStep(24);
  // tops_ holds one entry more than there are rows, so content_height can read its back even for
  // an empty list.
  tops_.push_back(0);
}

VirtualList::~VirtualList() {
  // With the limit at 0 drop_widget deletes the row widgets instead of shelving them.
  spare_limit_ = 0;
  for (Row& r : rows_) drop_widget(r);
  // The spares go with their shelf: none is running a handler.
  spares_.clear();
  shelf_.reset();
}

void VirtualList::keep_spares(size_t limit, RowRenumber renumber) {
  spare_limit_ = limit;
  renumber_ = std::move(renumber);
  while (spares_.size() > spare_limit_) {
    delete_widget(spares_.front().widget);
    spares_.pop_front();
  }
}

void VirtualList::drop_spares() {
  for (Spare& s : spares_) delete_widget(s.widget);
  spares_.clear();
}

void VirtualList::delete_widget(QWidget* widget) {
  // Out of the view at once; deleted later, since the row may be the
  // sender of the click that changed it.
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void VirtualList::drop_widget(Row& row) {
  if (!row.widget) return;
  row.widget->removeEventFilter(this);
  if (spare_limit_ > 0) {
    if (!shelf_) shelf_ = std::make_unique<QWidget>();
    // A widget resolves its inherited font and palette against its parent, so a matching shelf
    // keeps a spare's look, and thus its height, as it was.
    if (shelf_->font() != viewport()->font()) shelf_->setFont(viewport()->font());
    if (shelf_->palette() != viewport()->palette()) shelf_->setPalette(viewport()->palette());
    row.widget->hide();
    row.widget->setParent(shelf_.get());
    // Width -1 marks a height never measured: it equals no viewport width, so take_spare has the
    // row measured again.
    spares_.push_back(Spare{row.key, row.widget, row.height, row.measured ? last_width_ : -1});
    if (spares_.size() > spare_limit_) {
      delete_widget(spares_.front().widget);
      spares_.pop_front();
    }
  } else {
    delete_widget(row.widget);
  }
  row.widget = nullptr;
}

bool VirtualList::take_spare(size_t row, int width) {
  Row& r = rows_[row];
  // The newest first: the one dropped last is the likeliest to be current.
  for (auto it = spares_.rbegin(); it != spares_.rend(); ++it) {
    if (it->key != r.key) continue;
    const Spare spare = *it;
    // A reverse iterator's base is one element further on, so the base of the next one is the
    // spare itself; it was copied first because erase invalidates it.
    spares_.erase(std::next(it).base());
    r.widget = spare.widget;
    r.widget->setParent(viewport());
    if (renumber_) renumber_(r.widget, row);
    r.measured = spare.width == width;
    if (r.measured) r.height = spare.height;
    return true;
  }
  return false;
}

void VirtualList::reset(const std::vector<uint64_t>& keys) {
  for (Row& r : rows_) drop_widget(r);
  rows_.assign(keys.size(), Row{});
  for (size_t i = 0; i < keys.size(); ++i) {
    rows_[i].key = keys[i];
    rows_[i].height = kEstimatedRowPx;
  }
  anchor_row_ = 0;
  anchor_offset_ = 0;
  recompute_tops(0);
  relayout();
}

// Compares index by index: from keys 1, 2, 3 to 1, 5, 3, 4 only row 1 loses its widget and row 3
// is added. A key inserted at the front shifts the rest, so each row whose key now differs is
// dropped; such widgets can come back by key if spares are kept.
void VirtualList::update_keys(const std::vector<uint64_t>& keys) {
  const size_t common = std::min(keys.size(), rows_.size());
  size_t first_changed = common;
  for (size_t i = 0; i < common; ++i) {
    if (rows_[i].key == keys[i]) continue;
    first_changed = std::min(first_changed, i);
    // Dropped under the key it was made for.
    drop_widget(rows_[i]);
    rows_[i].key = keys[i];
    rows_[i].measured = false;  // the old height stands until realised
  }
  for (size_t i = keys.size(); i < rows_.size(); ++i) drop_widget(rows_[i]);
  const size_t old = rows_.size();
  rows_.resize(keys.size());
  for (size_t i = old; i < keys.size(); ++i) {
    rows_[i] = Row{};
    rows_[i].key = keys[i];
    rows_[i].height = kEstimatedRowPx;
  }
  // The anchor must index an existing row (0 when there is none), since anchored_scroll reads
  // tops_ through it.
  if (anchor_row_ >= rows_.size()) {
    anchor_row_ = rows_.empty() ? 0 : rows_.size() - 1;
    anchor_offset_ = 0;
  }
  recompute_tops(std::min(first_changed, old));
  relayout();
}

void VirtualList::rekey_in_place(size_t row, uint64_t key) {
  if (row >= rows_.size()) return;
  rows_[row].key = key;
  rows_[row].measured = false;
  schedule_relayout();
}

void VirtualList::remake_row(size_t row) {
  if (row >= rows_.size() || !rows_[row].widget) return;
  drop_widget(rows_[row]);
  rows_[row].measured = false;
  schedule_relayout();
}

size_t VirtualList::realised_count() const {
  return static_cast<size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.widget != nullptr; }));
}

void VirtualList::set_following(bool on) {
  following_ = on;
  relayout();
}

void VirtualList::scroll_to_row(size_t row) {
  if (row >= rows_.size()) return;
  following_ = false;
  anchor_row_ = row;
  anchor_offset_ = 0;
  relayout();
}

void VirtualList::ensure_row_visible(size_t row) {
  if (row >= rows_.size()) return;
  const int y = anchored_scroll();
  const int view = viewport()->height();
  const bool above = tops_[row] < y || rows_[row].height > view;
  if (!above && tops_[row + 1] <= y + view && rows_[row].measured) return;
  following_ = false;
  // Anchored on the row itself, so rows above it measured meanwhile do not
  // move it; once measured, its own height places its bottom.
  for (int pass = 0; pass < 3; ++pass) {
    const int height = rows_[row].height;
    // Set in each pass, as relayout moves the anchor to the first visible row.
    anchor_row_ = row;
    // Puts the row's bottom on the view's bottom: a row 100 high with its top at 500 in a view of
    // 300 gets offset -200, so scroll 300 and bottom 600.
    anchor_offset_ = above ? 0 : height - view;
    relayout();
    if (rows_[row].measured && rows_[row].height == height) return;
  }
}

void VirtualList::recompute_tops(size_t from) {
  recompute_row_tops(tops_, rows_.size(), from, [this](size_t i) { return rows_[i].height; });
}

int VirtualList::content_height() const { return tops_.back(); }

size_t VirtualList::row_at(int y) const { return row_at_top(tops_, rows_.size(), y); }

int VirtualList::measure(QWidget* w) const {
  const int width = viewport()->width();
  if (w->hasHeightForWidth()) return std::max(0, w->heightForWidth(width));
  return std::max(0, w->sizeHint().height());
}

int VirtualList::anchored_scroll() const {
  const int max = std::max(0, content_height() - viewport()->height());
  if (following_) return max;
  if (rows_.empty()) return 0;
  return std::clamp(tops_[anchor_row_] + anchor_offset_, 0, max);
}

void VirtualList::set_anchor_from_scroll() {
  const int y = verticalScrollBar()->value();
  anchor_row_ = row_at(y);
  anchor_offset_ = rows_.empty() ? 0 : y - tops_[anchor_row_];
}

void VirtualList::relayout() {
  // Making, measuring or placing a row can call back in here; the request is noted and run after
  // the present layout.
  if (in_layout_) {
    relayout_pending_ = true;
    return;
  }
  in_layout_ = true;
  const int width = viewport()->width();
  if (width != last_width_) {
    // Heights were measured for another width.
    for (Row& r : rows_) r.measured = false;
    last_width_ = width;
  }
  int scroll = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // Taken again in each pass: newly measured rows above the anchor move its top, and the scroll
    // position must move with it.
    scroll = anchored_scroll();
    const int lo = scroll - overdraw_;
    const int hi = scroll + viewport()->height() + overdraw_;
    bool changed = false;
    size_t first_changed = rows_.size();
    for (size_t i = 0; i < rows_.size(); ++i) {
      Row& r = rows_[i];
      // With scroll 2000, a view of 600 and overdraw 1200 this keeps rows that reach into 800 to
      // 3800; one ending at exactly 800 is dropped.
      const bool near = tops_[i + 1] > lo && tops_[i] < hi;
      if (!near) {
        drop_widget(r);
        continue;
      }
      if (!r.widget) {
        const int before = r.height;
        if (!take_spare(i, width)) {
          r.widget = factory_(i, viewport());
          r.measured = false;
        } else if (r.measured && r.height != before) {
          // A spare brings its own height, say 140 where 96 was assumed, so the tops below it
          // shift as after a measurement.
          changed = true;
          first_changed = std::min(first_changed, i);
        }
        r.widget->installEventFilter(this);
      }
      if (!r.measured) {
        r.widget->setFixedWidth(width);
        const int h = measure(r.widget);
        r.measured = true;
        if (h != r.height) {
          r.height = h;
          changed = true;
          first_changed = std::min(first_changed, i);
        }
      }
    }
    if (!changed) break;
    recompute_tops(first_changed);
  }
  const int max = std::max(0, content_height() - viewport()->height());
  QScrollBar* bar = verticalScrollBar();
  {
    // Blocked so that the list's own move is not reported as a scroll; scrollContentsBy also
    // returns early while in_layout_ is set.
    const QSignalBlocker block(bar);
    bar->setRange(0, max);
    bar->setPageStep(viewport()->height());
    bar->setValue(scroll);
  }
  set_anchor_from_scroll();
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& r = rows_[i];
    if (!r.widget) continue;
    r.widget->setGeometry(0, tops_[i] - scroll, width, r.height);
    r.widget->show();
  }
  // Cleared before the signal, so a slot that scrolls the list gets its relayout at once.
  in_layout_ = false;
  if (anchor_row_ != last_reported_row_ || following_ != last_reported_following_) {
    last_reported_row_ = anchor_row_;
    last_reported_following_ = following_;
    Q_EMIT scrolled(anchor_row_, following_);
  }
  if (relayout_pending_) {
    relayout_pending_ = false;
    schedule_relayout();
  }
}

void VirtualList::schedule_relayout() {
  QTimer::singleShot(0, this, [this] { relayout(); });
}

void VirtualList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void VirtualList::scrollContentsBy(int, int) {
  if (in_layout_) return;
  QScrollBar* bar = verticalScrollBar();
  // Reaching the end turns follow mode on and leaving it turns it off.
  following_ = bar->value() >= bar->maximum();
  set_anchor_from_scroll();
  relayout();
}

void VirtualList::keyPressEvent(QKeyEvent* event) {
  // Keypad keys and Ctrl count as plain keys; with Shift or Alt the key is left to the base class.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return event->accept();
      case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return event->accept();
      case Qt::Key_Home:
        if (!rows_.empty()) scroll_to_row(0);
        return event->accept();
      case Qt::Key_End:
        set_following(true);
        return event->accept();
      default:
        break;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool VirtualList::eventFilter(QObject* watched, QEvent* event) {
  // Sent when a row's layout was invalidated: its height is stale, but the widget stays and the
  // event still reaches it.
  if (event->type() == QEvent::LayoutRequest) {
    for (Row& r : rows_) {
      if (r.widget == watched) r.measured = false;
    }
    schedule_relayout();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
