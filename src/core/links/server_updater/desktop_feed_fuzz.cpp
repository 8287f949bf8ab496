// Fuzzes the desktop release feed reader: whatever the input, an offered
// release is newer than this version and its package is a "setup" under the
// store's address.
#include "core/links/server_updater/desktop_feed.h"
#include "core/links/server_updater/release_index.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kStore = "https://store.test";
  auto offered = mirvane::core::pending_update_from_feed(text, kStore, "0.1.44");
  if (offered.ok() && offered->has_value()) {
    const auto& p = **offered;
    if (!mirvane::core::version_is_newer(p.version, "0.1.44")) std::abort();
    if (p.package.kind != "setup" || !p.package.url.starts_with("https://store.test/")) std::abort();
  }
  if (mirvane::core::version_is_newer(text, text)) std::abort();
  return 0;
}
