// The sidecar role: the gateway as the child process of one client
// application on a loopback port. It answers for the built-in app
// "app_local" with a static token made anew at each start, writes one JSON
// handshake line on standard output and ends when its standard input ends
// (or on the interrupt or terminate signal).
#pragma once

#include "base/result.h"
#include "jovix/internal/store/store.h"

#include <filesystem>
#include <string>
#include <vector>

namespace jovix::cmd {

// Runs the role with its options; success after an orderly stop.
mirvane::base::Status sidecar_cmd(const std::vector<std::string>& args);

// The key text kept in `path`, read with surrounding white space removed. A
// missing or blank file is replaced by a fresh key (64 lower-case hex digits
// and a line feed) written to a private temporary file that is flushed and
// renamed into place; its folder is made 0700 when missing.
mirvane::base::Result<std::string> load_or_create_secret_file(const std::filesystem::path& path);

// Makes the built-in app if it is missing; an existing one stays as it is.
mirvane::base::Status ensure_sidecar_app(store::Context ctx, store::Store& store);

// One pruning run: finished (not pending) events created more than seven
// days ago, expired media, old login sessions and old start links are
// deleted. Failures are ignored; the next run tries again.
void prune_once(store::Context ctx, store::Store& store);

// Whether `host` names the loopback interface: "localhost" or a loopback
// address.
bool is_loopback_host(const std::string& host);

}  // namespace jovix::cmd
