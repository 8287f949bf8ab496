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
class QScrollArea;
class QVBoxLayout;

namespace mirvane::desktop {

class SearchRowWidget;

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
  void rebuild();
  void restyle();
  void confirm();
  void place();

  SearchPalette palette_;
  SvgRenderCache& icons_;
  QLineEdit* input_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
  // The list's children in order: headers and rows.
  std::vector<QWidget*> children_;
  std::vector<SearchRowWidget*> rows_;
  bool done_ = false;
};

}  // namespace mirvane::desktop
