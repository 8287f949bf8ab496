// daemon.update: checks the release store for a newer release and, when
// the machine is not busy, installs it and restarts.
//
// Installing runs downloaded code, so it is held to more than the checksum
// the store publishes beside the executable: the release's manifest (its
// version, asset name and SHA-256 digest) must carry an Ed25519 signature
// that verifies against the `release_public_key` of the daemon
// configuration. Without a configured key nothing is installed. Only a
// local caller can make the daemon install, and one installation runs at
// a time.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/release_signature.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> daemon_update(
    DaemonState& state, const RequestOrigin& origin, bool if_idle);

// The version text of a "latest" redirect's Location value: the part after
// the last "/" without leading "v"s; "unexpected release tag `<part>`" when
// it does not begin with a number.
mirvane::base::Result<std::string> latest_version_from_location(std::string_view location);

// The release manifest, signed by the release key.
struct ReleaseManifest {
  std::string version;
  std::string file;
  std::string sha256;
};

// Verifies `signature_b64` (Base64 Ed25519 signature) of `manifest_text`
// with `public_key_b64` and reads the manifest.
mirvane::base::Result<ReleaseManifest> release_manifest_verify(std::string_view manifest_text,
                                                               std::string_view signature_b64,
                                                               std::string_view public_key_b64);


}  // namespace zorbel
