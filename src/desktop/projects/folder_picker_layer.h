// The folder picker in a modal layer of its own, over a dialog that asks
// for a folder of another device: the project dialog's "Choose source
// folder" and the group dialog's "Shared folder". The layer keeps its
// picker until its view is gone and deletes itself when closed.
#pragma once

#include "desktop/projects/folder_picker.h"

#include <QDialog>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

class FolderPickerView;

// The folder operations of `device` on its service, answered on the UI
// thread of `owner` while it lives.
FolderPickerOps device_picker_ops(QObject* owner, const std::string& device);

class FolderPickerLayer : public QDialog {
 public:
  // `title` is translated here; `name` is the layer's element id.
  FolderPickerLayer(std::shared_ptr<FolderPicker> picker, std::string_view title, const char* name, QWidget* parent);
  ~FolderPickerLayer() override;

 private:
  std::shared_ptr<FolderPicker> picker_;
  FolderPickerView* view_ = nullptr;
};

// Opens a picker on `ops` in the "Shared folder" layer ("shared-folder-modal")
// over `parent`. `done` runs once, after the layer closed: with the folder
// taken, or none when the picker was cancelled or the layer closed.
void open_shared_folder_layer(QWidget* parent, FolderPickerOps ops,
                              std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace mirvane::desktop
