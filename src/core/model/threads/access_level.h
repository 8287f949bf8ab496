// The access level a thread, a bot, a task or the window's default runs
// at: the agent daemon's own level (zorbel/protocol/access_level.h), named
// here for the code of the service and the window.
#pragma once

#include "zorbel/protocol/access_level.h"

namespace mirvane::core {

using zorbel::access_level_string;
using zorbel::access_level_text;
using zorbel::AccessLevel;
using zorbel::parse_access_level;
using zorbel::stored_access_level;

}  // namespace mirvane::core
