// The rules of the script-connected servers page: which devices it lists
// and in which order, and the texts of its three forms, its copy button
// and its description line. Plain C++; texts are translated here.
#pragma once

#include "core/links/remote/script_install.h"
#include "desktop/settings/device_records.h"
#include "desktop/settings/device_rows.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// Servers other than this computer and SSH servers: reachable ones first,
// then by lowercased name, the service's order kept for equal keys.
std::vector<Device> script_listed_devices(const std::vector<Device>& devices);

// The caption of the signed-out form.
std::string script_signed_out_caption(const LoginStatus& login);
// "Copied", "Copy prompt" or "Copy command".
std::string script_copy_label(core::ScriptPlatform platform, bool copied);
std::string script_description(core::ScriptPlatform platform, bool copied);
// "$", "PS>", or none for the agent prompt.
std::optional<std::string> script_prompt_sign(core::ScriptPlatform platform);

}  // namespace mirvane::desktop
