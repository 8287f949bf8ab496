// Applying a JSON `prefs` object (a snapshot's, or a desktop edit's) to the
// preferences, key by key.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/desktop_core/prefs.h"

namespace mirvane::core {

// Each key present replaces its field; an absent key leaves it. The first
// key whose value does not decode stops the reader with that error (the
// keys before it stay applied). When all four sidebar tabs end up hidden,
// `projects` is shown.
base::Status prefs_from_value(Prefs& prefs, const base::codec::Value& value);

}  // namespace mirvane::core
