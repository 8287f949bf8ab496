#include "desktop/editor/remote_tree_source.h"

#include "core/links/exec/device_exec.h"
#include "desktop/projects/device_folders.h"

namespace mirvane::desktop {

FileTreeSource remote_tree_source(DeviceCall call) {
  FileTreeSource source;
  source.remote = [call = std::move(call)](const std::string& device,
                                           const std::filesystem::path& folder) -> base::Result<FolderListing> {
    auto reply = call(device, "exec", list_folder_params(folder.string()));
    if (!reply.ok()) return std::move(reply).error();
    auto run = core::device_exec_read_reply(*reply, "ls");
    if (!run.ok()) return std::move(run).error();
    return listing_of_ls_run(*run, folder);
  };
  return source;
}

}  // namespace mirvane::desktop
