// Putting one local file on a plain SSH server (one that runs no service of
// this program): each upload gets a transfer folder of its own,
// `.mirvane/remote/files/<id>` in the signed-in user's home, created for
// that user alone (umask 077).
#pragma once

#include "core/model/ssh_records/server_record.h"

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace mirvane::core {

// The name a file is stored under: ASCII letters, digits, ".", "_" and "-"
// kept, every other character (of any length in bytes) one "_"; "file" when
// nothing but dots would be left.
std::string upload_file_name(std::string_view name);

// Sends `bytes` through one `ssh` standard input (360 s) and returns the path
// the server reports: the first output line, which must end with the stored
// name ("the server did not say where it put the file" otherwise).
boost::asio::awaitable<base::Result<std::string>> ssh_upload_file(SshServer server, std::string name,
                                                                  std::string bytes);

}  // namespace mirvane::core
