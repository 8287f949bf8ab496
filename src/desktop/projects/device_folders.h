// The folders of another device, through its agent service: its home
// folder ("machine.info"), the sub-folders of a folder (`ls` through
// "exec"), a new folder (`mkdir` through "exec"), and the POSIX rules by
// which device paths are joined and cut. Paths travel as typed: no "~"
// expansion, no removal of "." or "..". The calls block: run them on the
// blocking pool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// One blocking call of a device's agent service.
using DeviceServiceCall =
    std::function<base::Result<base::codec::Value>(const std::string& device, std::string method,
                                                   base::codec::Value params)>;
// `device_zorbel_call`.
DeviceServiceCall device_service_call_default();

// The folder, "/" unless it ends in one, the name; the name alone for an
// empty folder.
std::string device_path_join(std::string_view folder, std::string_view name);
// The folder without its last component (a trailing "/" is none); none for
// the root and the empty path.
std::optional<std::string> device_path_parent(std::string_view folder);
// The same components ("/a//b/" is "/a/b").
bool device_paths_equal(std::string_view a, std::string_view b);

// The "exec" params of a listing: ls -1Ap -- <path>, 10 s.
base::codec::Value list_folder_params(const std::string& path);
// The folder names of an `ls -1Ap` reply, sorted; the error text
// otherwise.
base::Result<std::vector<std::string>> folder_names_from_listing(const base::codec::Value& reply);
// Names not starting with "." first, each group by Unicode lower case,
// stable.
void sort_folder_names(std::vector<std::string>& names);

base::Result<std::string> device_home_folder(const DeviceServiceCall& call, const std::string& device);
base::Result<std::vector<std::string>> list_device_folder(const DeviceServiceCall& call, const std::string& device,
                                                          const std::string& path);
// mkdir -- <name> in `parent`, 30 s.
base::Status make_device_folder(const DeviceServiceCall& call, const std::string& device, const std::string& parent,
                                const std::string& name);

}  // namespace mirvane::desktop
