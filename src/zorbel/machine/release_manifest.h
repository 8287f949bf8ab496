// The desktop release manifest of the update store: per operating system,
// the current release and the files that make it up. This is a record
// only: reading it installs nothing, and whoever acts on it must check the
// downloaded file against its digest and the release's signature first.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// One file of a release: its form ("setup" is the Windows installer), where
// it is downloaded, and its SHA-256 digest in hexadecimal.
struct Package {
  std::string kind;
  std::string url;
  std::string sha256;

  bool operator==(const Package&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Package", required("kind", &Package::kind), required("url", &Package::url),
                  required("sha256", &Package::sha256));
  }
};

struct Platform {
  std::string version;
  std::vector<Package> files;

  bool operator==(const Platform&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Platform", required("version", &Platform::version),
                  defaulted("files", &Platform::files));
  }
};

struct Feed {
  std::optional<Platform> windows;
  std::optional<Platform> linux;

  bool operator==(const Feed&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Feed", optional("windows", &Feed::windows),
                  optional("linux", &Feed::linux));
  }

  // Reads one manifest from the whole text (white space may follow it).
  // All or nothing: the first fault fails the read, one inside `linux`
  // included.
  static mirvane::base::Result<Feed> from_json(std::string_view text);
};

}  // namespace zorbel
