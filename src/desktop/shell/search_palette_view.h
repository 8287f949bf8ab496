// The window's search palette on screen: a query field over the ranked,
// sectioned rows of its model, laid over the window's content. Up and down
// move the selection before the field sees them, Enter or a click confirms
// a row, Escape or the focus leaving dismisses it. The palette does nothing
// itself: its owner acts on what was confirmed.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/panel/search_palette.h"

#include <QFrame>

#include <vector>

class QLabel;
class QLineEdit;

namespace mirvane::desktop {

class SearchRowWidget;
class VirtualList;

class SearchPaletteView : public QFrame {
  Q_OBJECT
 public:
  SearchPaletteView(SearchPalette palette, SvgRenderCache& icons, QWidget* parent);

  const SearchPalette& model() const { return palette_; }
  QLineEdit* input() const { return input_; }
  // Places itself over the parent's top centre and takes the focus.
  void open();

 Q_SIGNALS:
  void confirmed(SearchAction action);
  void dismissed();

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
  std::vector<uint64_t> line_keys() const;

  SearchPalette palette_;
  SvgRenderCache& icons_;
  QLineEdit* input_ = nullptr;
  // Only the lines near the view are widgets: a query matching thousands
  // of threads makes a screenful.
  VirtualList* list_ = nullptr;
  std::vector<Line> lines_;
  // Raised by every query: its rows are new even where they look the same.
  uint64_t generation_ = 0;
  bool done_ = false;
};

}  // namespace mirvane::desktop
