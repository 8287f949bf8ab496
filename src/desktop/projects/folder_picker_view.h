// The folder picker drawn from its model: the Up button and the path field,
// the list box (loading, the error, "No folders here" or one row per
// folder), the notice line, and the footer with New folder (or the name
// field with its check and cancel buttons), Cancel and Use this folder.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/projects/folder_picker.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace mirvane::desktop {

class FolderPickerView : public QWidget {
 public:
  FolderPickerView(FolderPicker& picker, QWidget* parent);
  ~FolderPickerView() override;

 private:
  void redraw();

  FolderPicker& picker_;
  uint64_t connection_ = 0;
  QLineEdit* path_ = nullptr;
  QWidget* list_ = nullptr;
  QWidget* notice_row_ = nullptr;
  QWidget* footer_ = nullptr;
  QPointer<QLineEdit> name_;
  SvgRenderCache renders_;
  // Whether the last redraw showed the new folder's name field.
  bool showed_name_ = false;
};

}  // namespace mirvane::desktop
