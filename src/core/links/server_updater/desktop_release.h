// The desktop program's own update from the update store: fetching the signed
// release feed (desktop_feed.h reads it), the download of its
// package into the private update folder and the replacement of the running
// executable.
//
// Nothing unverified is kept or run: the feed must carry a signature
// (`latest.json.sig`, Base64 Ed25519 over its exact bytes) by the release
// key the headless updater uses, so the digest it names covers the package.
// Every address is https, or http to this machine; redirects too.
//
// Every function that touches the network or the disk blocks; callers run
// them on the blocking pool.
#pragma once

#include "core/links/server_updater/desktop_feed.h"

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The largest package the download keeps.
inline constexpr uint64_t kMaxDesktopPackageBytes = 1ull << 30;
inline constexpr std::chrono::seconds kFeedTimeLimit{20};
inline constexpr std::chrono::seconds kDownloadTimeLimit{900};

// Whether `url` is https, or http to a loopback host.
bool update_address_allowed(std::string_view url);

// GET of a file of the store, following up to 5 redirects while each
// address is allowed: "cannot reach <host>" without a response, the status
// error for 400-599, "refusing an update address that is not https (<url>)"
// for an address or redirect that is not.
base::Result<std::string> update_store_fetch(const std::string& url, std::string_view host);

// The check: the release key (no key, no check), the store's address, the
// feed and its signature, verified, then read for this version.
base::Result<std::optional<PendingUpdate>> fetch_release_feed();

// $XDG_CACHE_HOME/mirvane/update.
std::filesystem::path desktop_update_dir();

// Streams the package into `folder` (made 0700, this user's own) through an
// exclusive temporary file, hashing on the way; fsynced and renamed to the
// package's file name only once the digest and the name pass. Nothing is
// left behind on failure. `cap` bounds the body.
base::Result<std::filesystem::path> download_update(const DesktopPackage& package,
                                                    const std::filesystem::path& folder,
                                                    uint64_t cap = kMaxDesktopPackageBytes);

// Unpacks the downloaded package (`mirvane` and the desktop build's
// modules, extract_update_members) in a fresh private folder beside it,
// checks it reports `version`, and installs it as `target` with the modules
// beside it (install_program). The unpacked copy goes either way.
base::Status replace_executable(const std::filesystem::path& package, std::string_view version,
                                const std::filesystem::path& target);

// Starts the installed executable detached, in a session of its own:
// "cannot start the installer" with the cause.
base::Status start_installed(const std::filesystem::path& target);

}  // namespace mirvane::core
