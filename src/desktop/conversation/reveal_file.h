// Shows a file in the desktop's file manager with the file selected
// (org.freedesktop.FileManager1.ShowItems on the session bus); where no
// file manager answers, its folder opens instead. Only shows, never runs
// the file. UI thread.
#pragma once

#include <QString>

namespace mirvane::desktop {

void reveal_file(const QString& path);

}  // namespace mirvane::desktop
