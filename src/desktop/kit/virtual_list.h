// A virtualised vertical list for long transcripts: one scroll area whose
// rows are widgets only while they lie within the viewport plus an
// overdraw distance. Each row has a 64-bit key; a row's measured height is
// kept while its key stays the same. A changed key makes the row's height
// stale: it is measured again when the row is realised, and until then the
// old height stands, so rows far away never move the view. The scroll
// position is anchored to the first visible row and its pixel offset, and a
// follow mode keeps the end in view while rows grow.
//
// A list may keep the widgets of rows it dropped (scrolled away, or gone
// in a reset) as spares, outside the list's widget tree: a later row with
// the same key takes the spare and its measured height instead of a new
// widget, so a filter that comes back to rows shown before makes none of
// them again.
//
// UI thread only. The list owns the row widgets it asks the factory for.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace mirvane::desktop {

class VirtualList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Makes the widget of row `row` (parented to the list's viewport).
  using RowFactory = std::function<QWidget*(size_t row, QWidget* parent)>;

  // Gives a spare widget to row `row`: what differs between rows of the
  // same key (element ids numbered by the row) is set again.
  using RowRenumber = std::function<void(QWidget* widget, size_t row)>;

  explicit VirtualList(RowFactory factory, int overdraw_px = 1200, QWidget* parent = nullptr);
  ~VirtualList() override;

  // Keeps up to `limit` spare widgets (none at first: dropped widgets are
  // deleted). Equal keys must make equal widgets up to `renumber`.
  void keep_spares(size_t limit, RowRenumber renumber);
  size_t spare_count() const { return spares_.size(); }
  // Deletes the spares (what the rows show changed beyond their keys).
  void drop_spares();

  // New rows: every height unmeasured, at the top (or the end when
  // following).
  void reset(const std::vector<uint64_t>& keys);
  // The same list with new keys: rows whose key at the same index is
  // unchanged keep their height and widget; others are made anew.
  void update_keys(const std::vector<uint64_t>& keys);

  // Row `row` was brought up to date in place for `key`: it keeps its
  // widget and is measured again.
  void rekey_in_place(size_t row, uint64_t key);
  // Row `row` keeps its key but its widget is made anew (what it shows
  // changed without its key); a row not realised is left as it is.
  void remake_row(size_t row);

  size_t row_count() const { return rows_.size(); }
  uint64_t row_key(size_t row) const { return rows_[row].key; }
  // The realised widget of a row, or null.
  QWidget* row_widget(size_t row) const { return rows_[row].widget; }
  size_t realised_count() const;
  // Whether the row's height was measured for its current key.
  bool row_measured(size_t row) const { return rows_[row].measured; }
  int row_height(size_t row) const { return rows_[row].height; }
  int row_top(size_t row) const { return tops_[row]; }

  // Follow mode: the end is shown and kept in view as rows grow.
  void set_following(bool on);
  bool following() const { return following_; }
  size_t first_visible_row() const { return anchor_row_; }
  // Scrolls so that `row` starts at the top; ends follow mode.
  void scroll_to_row(size_t row);
  // Scrolls the least that shows all of `row` (its top when it is taller
  // than the view); nothing when it is in view already.
  void ensure_row_visible(size_t row);

 Q_SIGNALS:
  // After every scroll: the first visible row and whether the list follows
  // its end.
  void scrolled(size_t first_visible_row, bool following);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Page Up and Page Down move by a view's height, Home to the first row,
  // End to the end (which the list then follows).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    uint64_t key = 0;
    int height = 0;
    bool measured = false;
    QWidget* widget = nullptr;
  };

  void drop_widget(Row& row);
  void delete_widget(QWidget* widget);
  // Takes the spare of `key` into row `row` (its height measured at the
  // current width when it was); false when there is none.
  bool take_spare(size_t row, int width);

  struct Spare {
    uint64_t key = 0;
    QWidget* widget = nullptr;
    int height = 0;
    int width = -1;
  };
  void recompute_tops(size_t from);
  int content_height() const;
  size_t row_at(int y) const;
  // Realises the rows near the view, measures them, restores the anchor
  // and places the widgets. Runs until the heights settle.
  void relayout();
  void schedule_relayout();
  int measure(QWidget* w) const;
  void set_anchor_from_scroll();
  int anchored_scroll() const;

  RowFactory factory_;
  int overdraw_;
  std::vector<Row> rows_;
  std::vector<int> tops_;  // tops_[i] = sum of heights before row i
  bool following_ = true;
  size_t anchor_row_ = 0;
  int anchor_offset_ = 0;
  bool in_layout_ = false;
  bool relayout_pending_ = false;
  int last_width_ = -1;
  size_t last_reported_row_ = SIZE_MAX;
  // Oldest first.
  std::deque<Spare> spares_;
  size_t spare_limit_ = 0;
  RowRenumber renumber_;
  // The spares' parent: hidden, with the viewport's font and palette.
  std::unique_ptr<QWidget> shelf_;
  bool last_reported_following_ = false;
};

}  // namespace mirvane::desktop
