// Where the editor window's tree of another device's folder comes from:
// each folder listed by the `fs.ls` method of that device's service
// (surfaces/file_listing.h), through `call`. The call blocks: the tree runs
// it off the UI thread.
#pragma once

#include "desktop/editor/remote_files.h"
#include "desktop/surfaces/file_tree.h"

namespace mirvane::desktop {

FileTreeSource remote_tree_source(DeviceCall call);

}  // namespace mirvane::desktop
