// The row of a turn's error: its text in the danger card, with "Switch
// agent and model" unless the turn was only interrupted. UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <string_view>

namespace mirvane::desktop {

QWidget* error_row(const RowBuild& b, std::string_view text, QWidget* parent);

}  // namespace mirvane::desktop
