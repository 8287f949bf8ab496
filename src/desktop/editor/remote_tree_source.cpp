/*
 * Builds a tree source whose remote listing passes device and folder to
 * list_device_folder_entries, using the call its lambda owns.
 */
#include "desktop/editor/remote_tree_source.h"

namespace mirvane::desktop {

FileTreeSource remote_tree_source(DeviceCall call) {
  FileTreeSource source;
  source.remote = [call = std::move(call)](const std::string& device,
                                           const std::filesystem::path& folder) -> base::Result<FolderListing> {
    return list_device_folder_entries(call, device, folder);
  };
  return source;
}

}  // namespace mirvane::desktop
