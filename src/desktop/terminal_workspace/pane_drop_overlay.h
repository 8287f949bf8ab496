// The overlay a pane card shows while a dragged pane is over it: the half
// of the card the pane lands in, or the whole card with "Swap" for the
// centre.
#pragma once

#include "core/model/terminal_model/pane_node.h"
#include "desktop/terminal_workspace/terminal_workspace_look.h"

class QWidget;

namespace mirvane::desktop {

// Covers `card`; takes no pointer events.
QWidget* drop_zone_overlay(core::PaneDropZone zone, const WorkspaceColors& colors, QWidget* card);

}  // namespace mirvane::desktop
