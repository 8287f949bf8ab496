// The desktop release feed (`releases/desktop/latest.json` of the update
// store): its records, read strictly (a missing required key, a key twice
// or a value of the wrong type makes the whole feed invalid), and the
// release it offers this program.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The package kind this program installs: a gzip tar holding `mirvane`.
inline constexpr std::string_view kSetupPackageKind = "setup";

struct DesktopPackage {
  std::string kind;
  std::string url;
  std::string sha256;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Package", required("kind", &DesktopPackage::kind), required("url", &DesktopPackage::url),
                  required("sha256", &DesktopPackage::sha256));
  }
};

struct DesktopPlatform {
  std::string version;
  std::vector<DesktopPackage> files;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Platform", required("version", &DesktopPlatform::version),
                  defaulted("files", &DesktopPlatform::files));
  }
};

// The feed's members; only `linux` is used here, `windows` is checked and
// ignored.
struct DesktopFeed {
  std::optional<DesktopPlatform> windows;
  std::optional<DesktopPlatform> linux_platform;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Feed", optional("windows", &DesktopFeed::windows),
                  optional("linux", &DesktopFeed::linux_platform));
  }
};

// A newer release the feed offers: its version as written and its package.
struct PendingUpdate {
  std::string version;
  DesktopPackage package;
};

// The first package of kind "setup" whose address lies under `store` + "/";
// none when no package passes.
std::optional<DesktopPackage> find_setup_package(const std::vector<DesktopPackage>& files,
                                                 std::string_view store);

// The feed's `linux` release when it is newer than `current` and has an
// installable package; none otherwise. Errors: the decoding's, for any
// invalid feed.
base::Result<std::optional<PendingUpdate>> pending_update_from_feed(std::string_view feed,
                                                                    std::string_view store,
                                                                    std::string_view current);

}  // namespace mirvane::core
