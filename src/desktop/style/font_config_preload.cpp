#include "desktop/style/font_config_preload.h"

#include <fontconfig/fontconfig.h>

namespace mirvane::desktop {

// fontconfig loads its current configuration once for all threads; a
// failed load leaves none, and Qt then tries again as it would have.
FontConfigPreload::FontConfigPreload() : loader_([] { (void)FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
  if (loader_.joinable()) loader_.join();
}

}  // namespace mirvane::desktop
