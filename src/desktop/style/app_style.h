// The desktop's application style: the platform's own (Fusion here) with
// the extension buttons' icons read when first drawn (deferred_icon_style.h)
// and pop-ups that show their window's theme (popup_palette_style.h).
//
// UI thread only; before the first widget is made.
#pragma once

namespace mirvane::desktop {

// Sets the style on the running QApplication, which owns it.
void set_app_style();

}  // namespace mirvane::desktop
