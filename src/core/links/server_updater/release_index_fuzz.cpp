// Fuzzes the release index reader, the version order and the signature
// check of a release file: the input is index text; its last 88 bytes also
// serve as a signature of the rest.
#include "core/links/server_updater/release_index.h"
#include "zorbel/daemon/release_signature.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kBase = "https://cdn.test/x";
  auto release = mirvane::core::parse_release_index(text, mirvane::core::kServerPlatformKey, kBase);
  if (release.ok() && release->has_value()) {
    const auto& r = **release;
    if (!r.url.starts_with("https://cdn.test/x/") || r.sha256.size() != 64) std::abort();
    if (mirvane::core::server_version_is_newer(r.version, r.version)) std::abort();
    const bool a = mirvane::core::server_version_is_newer(r.version, "0.1.44");
    const bool b = mirvane::core::server_version_is_newer("0.1.44", r.version);
    if (a && b) std::abort();
  }
  (void)mirvane::core::parse_release_version(text);
  (void)mirvane::core::numeric_version_parts(text);
  if (mirvane::core::server_version_is_newer(text, text)) std::abort();
  const size_t cut = size > 88 ? size - 88 : 0;
  // A throwaway key whose private half was discarded: any input that
  // verifies would be a forgery.
  constexpr std::string_view kKey = "Ra87T9j/9LSlgT3NPHuPsg1s7X6BmgpO/lI5MOp6wjQ=";
  if (zorbel::release_signature_verify(text.substr(0, cut), text.substr(cut), kKey).ok()) std::abort();
  return 0;
}
