// Making sure an SSH server runs this program's service (this version or a
// newer one) and opening one of its services: a shell script sent over SSH
// finds a running service or installs the signed server package and starts
// it, then prints the service's endpoints, which are cached per server.
//
// Nothing unverified runs on the server: the package's checksum file must
// carry an Ed25519 signature by the configured release key, and the script
// checks the package against that verified digest before it extracts it.
#pragma once

#include "core/links/ssh/ssh_tunnel.h"

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace mirvane::core {

// What one run of the script reported.
struct BootstrapCore {
  Endpoints endpoints;
};
struct BootstrapNeedUpload {
  std::string target;
};
// The script must install and has no verified digest yet.
struct BootstrapNeedDigest {
  std::string target;
};
using BootstrapReply = std::variant<BootstrapCore, BootstrapNeedUpload, BootstrapNeedDigest>;

base::Result<BootstrapReply> parse_bootstrap_reply(std::string_view output);

// The fixed script; its arguments: the required version, the download base,
// the upload name, the verified package digest (may be empty), the server
// build's module file names (sorted, space-separated), which the package
// must hold beside `mirvane` and which are installed beside it, before it.
std::string_view bootstrap_script();

// The release signing key of the agent daemon's configuration
// (`release_public_key`); the refusal of every install when it is not set.
base::Result<std::string> configured_release_key();

// MIRVANE_CDN when set and not empty, else the built-in download host.
std::string update_store_base_url();
// The built-in download host.
std::string_view default_update_store_base();

// "<base>/releases/<version>/mirvane-server_<version>_<target>.tar.gz".
std::string server_package_url(std::string_view target);

// Two lowercase hexadecimal digits per byte.
std::string hex_lower(std::string_view bytes);

// The verified digest of a server package from its checksum file and the
// file's signature: the signature over the exact checksum bytes must verify
// with `public_key`; the digest is the file's first word, 64 lowercase hex
// digits.
base::Result<std::string> verified_package_digest(std::string_view checksum_file,
                                                  std::string_view signature,
                                                  std::string_view public_key);

// Opens service `kind` of the SSH device `device` ("ssh:" + id), installing
// or starting the server's service first when its cached endpoints do not
// answer. Calls for one server run one at a time.
boost::asio::awaitable<SshLinkResult> bootstrap_ssh_server(std::string device, SshServiceKind kind);

// Drops the cached endpoints of a server (and its PTY refusal).
void ssh_endpoints_forget(const std::string& id);

// "this server was removed from Settings → Devices".
base::Error err_ssh_server_removed();

}  // namespace mirvane::core
