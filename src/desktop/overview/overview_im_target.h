// Whose IM channels a row of the overview opens: the bot of a bot row, the
// group of a group chat's row, with the name the dialog's title shows and
// the device they live on. Plain C++.
#pragma once

#include "desktop/integrations/im_channel_dialog_model.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/overview/overview_page.h"

#include <optional>

namespace mirvane::desktop {

// None when the row opens no IM channels, the state no longer knows its
// bot or thread, or the chat carries no group id.
std::optional<ImDialogTarget> overview_im_target(const MirrorState& state, const OverviewRow& row);

}  // namespace mirvane::desktop
