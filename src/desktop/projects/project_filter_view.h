// The project filter drawn from its model: the search field
// ("project-filter-query"), the list ("project-filter-list": "All
// projects", the matching projects or "No matching projects"), then the
// display mode rows and, for grouped threads, the sort rows, each section
// under a line. A project row starts with the project's avatar. Rows are
// buttons named by their element ids, checked when selected; clicks and
// Enter go to the model, which reports them to its owner.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/projects/project_filter.h"

#include <QIcon>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace mirvane::desktop {

class ProjectFilterView : public QWidget {
 public:
  ProjectFilterView(ProjectFilter& filter, QWidget* parent);
  ~ProjectFilterView() override;

 private:
  void redraw();

  // The icon `name` in the muted colour.
  QIcon icon(const char* name);

  SvgRenderCache renders_;
  ProjectFilter& filter_;
  uint64_t connection_ = 0;
  QLineEdit* query_ = nullptr;
  // The list scrolls on its own, up to 320 px; the sections stay below.
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
};

}  // namespace mirvane::desktop
