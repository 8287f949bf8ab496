// The self-update of a headless install: reading the signed release index,
// downloading and checking the package, unpacking it, running the new
// executable once, staging it beside the running one and handing over to the
// update helper (`service apply-update`), which swaps the executables.
//
// Nothing unverified is extracted or run: the index must carry a signature
// (`latest.txt.sig`, Base64 Ed25519 over its exact bytes) by the configured
// release key, and the package must match the index's digest before it is
// unpacked. Without a key every install is refused.
//
// Every function here blocks; callers run them on the blocking pool.
#pragma once

#include "core/links/server_updater/release_index.h"

#include "base/result.h"
#include "core/links/service/program_module.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The executable's name inside the package and in the work folder; the
// modules it loads lie beside it (core/links/service/program_module.h).
inline constexpr std::string_view kServerMember = "mirvane";
// The largest member a package may hold.
inline constexpr uint64_t kMaxPackageMemberBytes = 2ull << 30;
// Time limit of `tar` and of the new executable's `--version`.
inline constexpr std::chrono::seconds kUpdateToolLimit{60};

// The update store's base address without trailing "/".
std::string update_store_base();

struct ReleaseIndex {
  std::string base;
  std::string text;
};

// GET <base>/releases/server/latest.txt ("cannot reach <base>" without a
// response; the status error for 400-599). Not verified: for display only.
base::Result<ReleaseIndex> fetch_release_index();

// Checks `signature` (Base64 of a 64-byte Ed25519 signature) over the exact
// index bytes with the configured key; "cannot verify the release index"
// with the cause.
base::Status verify_release_index(std::string_view text, std::string_view signature,
                                  std::string_view public_key);

// The index fetched with its signature and verified, read for this
// platform; the release when it is newer than this version, else none.
base::Result<std::optional<ServerRelease>> latest_server_release();

// The unpacked package: `exe` and the server build's modules beside it in
// `work`.
struct DownloadedUpdate {
  std::filesystem::path work;
  std::filesystem::path exe;
};

// Downloads the package into memory and unpacks it (unpack_server_release).
base::Result<DownloadedUpdate> download_server_release(const ServerRelease& release);

// Checks the bytes against the release's digest, then: a fresh work folder
// `mirvane-update-<id>` (0700, created exclusively) in the temporary folder,
// the archive written there and unpacked by extract_update_members with the
// server build's modules. The work folder is removed after any failure once it
// exists. `tool_limit` bounds `tar` and `--version` each; on expiry the
// tool's process group is killed.
base::Result<DownloadedUpdate> unpack_server_release(std::string bytes, const ServerRelease& release,
                                                     const std::filesystem::path& temp_dir,
                                                     std::chrono::seconds tool_limit = kUpdateToolLimit);

// "HTTP status <code> <reason>": a store's answer from 400 to 599.
base::Error update_status_error(unsigned status);

// The running executable, its links resolved where they can be.
base::Result<std::filesystem::path> running_executable();

// Whether `expected` (white space around it allowed, either letter case)
// names the same digest as the hexadecimal `got`.
bool digest_hex_matches(std::string_view got, std::string_view expected);

// Extracts the gzip tar `archive` into `work` with `tar`: its members must
// be exactly `mirvane` and `modules`, each once, at the top, regular files
// of at most kMaxPackageMemberBytes (checked from the archive's listing
// before anything is extracted, and again on the extracted files), and
// `mirvane --version` must print "mirvane <version>". A package without a
// module is refused ("the update archive contains no <name>"). `limit`
// bounds each tool, whose process group is killed on expiry. Gives the
// extracted executable; the modules are beside it.
base::Result<std::filesystem::path> extract_update_members(const std::filesystem::path& archive,
                                                           const std::filesystem::path& work,
                                                           std::string_view version, ProgramModules modules,
                                                           std::chrono::seconds limit = kUpdateToolLimit);

// Copies the unpacked executable and the server build's modules beside it
// into a fresh folder `.mirvane.update-<id>` (0700) beside the running
// executable, the same file system, so the install's renames are atomic;
// gives the staged executable. Nothing stays after a failure.
base::Result<std::filesystem::path> stage_update_program(const DownloadedUpdate& update);

// Stages the program (the work folder is removed either way) and records
// its executable as the one to install when the process ends; a second
// call replaces the first.
base::Status set_pending_update(const DownloadedUpdate& update);

// Takes the recorded staged executable out of the slot.
std::optional<std::filesystem::path> pending_update_take();

// At the service's end: hands over to the staged executable, if any. Outside
// a systemd unit the helper `service apply-update <pid> <target> <staged>
// <args...>` (the staged executable, beside its modules) starts detached,
// installs the program (install_program) and restarts the service with
// `args` once this process has ended. Under this home's unit the program is
// installed here and the unit restarts the service, since the unit ends
// every process it started when this one exits. Returns the process's exit
// code.
int launch_pending_update_helper(const std::vector<std::string>& args, int exit_code);

// The whole update in this process (no service running): the installed
// version, none when up to date. The helper installs the new program once this
// process has ended.
base::Result<std::optional<std::string>> server_update();

}  // namespace mirvane::core
