// The window's search palette on screen: a query field over the ranked,
// sectioned rows of its model, laid over the window's content. Up and down
// move the selection before the field sees them, Enter or a click confirms
// a row, Escape or the focus leaving dismisses it. The palette does nothing
// itself: its owner acts on what was confirmed.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"
#include "desktop/panel/search_palette.h"

#include <QFrame>
#include <QPointer>

#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace mirvane::desktop {

class AgentIcons;
class SearchRowWidget;
class VirtualList;

// The top edge of a palette in a window `height` pixels high: a palette of
// at most 70% of that height, never more than 560 pixels, sits centred.
int search_palette_top(int height);
// That palette's height.
int search_palette_height(int height);

class SearchPaletteView : public QFrame {
  Q_OBJECT
 public:
  // Thread rows draw their agent's picture through the kit's agent icons.
  SearchPaletteView(SearchPalette palette, KitContext& kit, QWidget* parent);

  const SearchPalette& model() const { return palette_; }
  QLineEdit* input() const { return input_; }
  // Places itself centred over the parent and takes the focus; a palette
  // shown again answers once more.
  void open();
  // The palette this one leads back to (kept by the owner while this one is
  // shown): a Back control appears that asks for it.
  void set_back_palette(SearchPaletteView* back);
  SearchPaletteView* back_palette() const { return back_; }

 Q_SIGNALS:
  void confirmed(SearchAction action);
  void dismissed();
  void back_asked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One line of the list: "No matches", a section's heading, or a row.
  struct Line {
    enum class Kind { NoMatches, Heading, Row } kind = Kind::Row;
    size_t row = 0;
  };
  void rebuild();
  void restyle();
  void confirm();
  void place();
  QWidget* make_line(size_t line, QWidget* parent);
  // The item line of a thread: agent, title and age over the indented
  // subtitle.
  void fill_thread_row(QWidget* row, const SearchItem& item, const QColor& muted);
  std::vector<uint64_t> line_keys() const;

  SearchPalette palette_;
  SvgRenderCache& icons_;
  AgentIcons& agents_;
  QLineEdit* input_ = nullptr;
  QToolButton* back_button_ = nullptr;
  QPointer<SearchPaletteView> back_;
  // Only the lines near the view are widgets: a query matching thousands
  // of threads makes a screenful.
  VirtualList* list_ = nullptr;
  std::vector<Line> lines_;
  // Raised by every query: its rows are new even where they look the same.
  uint64_t generation_ = 0;
  bool done_ = false;
};

}  // namespace mirvane::desktop
