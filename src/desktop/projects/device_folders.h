// The folders of another device, through the file methods of its service:
// its home folder ("fs.stat" of "~"), the sub-folders of a folder
// ("fs.ls"), a new folder ("fs.mkdir"), and the POSIX rules by which device
// paths are joined and cut. Paths travel as typed: no "~" expansion, no
// removal of "." or "..". The calls block: run them on the blocking pool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// One blocking call of a method of a device's service.
using DeviceServiceCall =
    std::function<base::Result<base::codec::Value>(const std::string& device, std::string method,
                                                   base::codec::Value params)>;
// `core::device_rpc_call` as the user.
DeviceServiceCall device_service_call_default();

// The folder, "/" unless it ends in one, the name; the name alone for an
// empty folder.
std::string device_path_join(std::string_view folder, std::string_view name);
// The folder without its last component (a trailing "/" is none); none for
// the root and the empty path.
std::optional<std::string> device_path_parent(std::string_view folder);
// The same components ("/a//b/" is "/a/b").
bool device_paths_equal(std::string_view a, std::string_view b);

// The folder names of an `fs.ls` reply (entries of kind "dir"; a link is
// none), each name as it came, sorted; an answer without an entry list is
// an error.
base::Result<std::vector<std::string>> folder_names_from_listing(const base::codec::Value& reply);
// Names not starting with "." first, each group by Unicode lower case,
// stable.
void sort_folder_names(std::vector<std::string>& names);

base::Result<std::string> device_home_folder(const DeviceServiceCall& call, const std::string& device);
// The folder's sub-folders, hidden ones too.
base::Result<std::vector<std::string>> list_device_folder(const DeviceServiceCall& call, const std::string& device,
                                                          const std::string& path);
// The folder `name` in `parent`; a name already taken there (by anything)
// is "{name} already exists.".
base::Status make_device_folder(const DeviceServiceCall& call, const std::string& device, const std::string& parent,
                                const std::string& name);

}  // namespace mirvane::desktop
