// Three-way merge of terminal layouts: what one holder changed since its
// base, joined with what another writer stored meanwhile, so a save loses
// no other writer's change.
#pragma once

#include "core/model/terminal_model/workspace_store.h"

namespace mirvane::core {

// Per workspace: one we did not change takes theirs, one they did not
// change takes ours. Changed by both: pages by id in our order with their
// new pages appended; a page deleted on one side is dropped unless the
// other side changed it; a page changed by both merges its tabs the same
// way; a tab changed by both is ours. The result is normalized.
TerminalWorkspaceStore merge_terminal_layouts(const TerminalWorkspaceStore& base, const TerminalWorkspaceStore& ours,
                                              const TerminalWorkspaceStore& theirs);

}  // namespace mirvane::core
