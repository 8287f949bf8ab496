// How the side area's models run slow work: `job` runs off the UI thread
// and returns the step that then runs on the UI thread. The models guard
// that step themselves (a weak handle, a generation), so a result that
// arrives late or after its model is gone changes nothing.
#pragma once

#include <functional>

namespace mirvane::desktop {

using UiStep = std::function<void()>;
using SurfaceBackground = std::function<void(std::function<UiStep()> job)>;

}  // namespace mirvane::desktop
