// The project picker drawn from its model: the search field
// ("project-picker-query") over the list ("project-picker-list") of
// headings, rows with their check mark, separators and the empty line.
// Rows are buttons named by their element ids; a click or Enter in the
// field goes to the model, which reports the choice to its owner.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/projects/project_picker.h"

#include <QIcon>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace mirvane::desktop {

class ProjectPickerView : public QWidget {
 public:
  ProjectPickerView(ProjectPicker& picker, QWidget* parent);
  ~ProjectPickerView() override;

 private:
  void redraw();

  // The icon of the row `id` (none for headings), in the muted colour.
  static const char* row_icon(const std::string& id);
  QIcon icon(const char* name);

  SvgRenderCache renders_;
  ProjectPicker& picker_;
  uint64_t connection_ = 0;
  QLineEdit* query_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace mirvane::desktop
