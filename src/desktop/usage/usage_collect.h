// How the desktop runs the usage panel's refresh and its cache read: the
// collection on the core runtime, the cache file on the blocking pool, the
// results back on the UI thread through `post`.
#pragma once

#include "desktop/service/blocking_job.h"
#include "desktop/usage/usage_panel_model.h"

#include <memory>

namespace mirvane::desktop {

// A refresh whose task is dropped unfinished (the runtime stopping) still
// reports, with no list.
UsageCollect usage_runtime_collect(Post post);

// Reads the snapshot cache on `runner` and hands it to the model, unless
// the model is gone by then.
void usage_load_cache(std::weak_ptr<UsagePanelModel> model, const BlockingRunner& runner, const Post& post);
// Likewise the catalogue's agent names (read on each opening).
void usage_load_names(std::weak_ptr<UsagePanelModel> model, const BlockingRunner& runner, const Post& post);

}  // namespace mirvane::desktop
