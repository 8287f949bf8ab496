// The system's choice of one folder of this computer, as a window asks for
// a folder to open: folders only, one of them, the confirm button reading
// "Open" (translated). UI thread only.
#pragma once

#include <QFileDialog>

#include <filesystem>
#include <functional>

namespace mirvane::desktop {

// Opens the dialog "folder-dialog" window-modal over `parent` and returns
// it (it deletes itself once closed). `chosen` runs with the folder after
// the dialog has finished closing; a cancelled dialog calls nothing.
QFileDialog* open_folder_dialog(QWidget* parent, std::function<void(std::filesystem::path)> chosen);

}  // namespace mirvane::desktop
