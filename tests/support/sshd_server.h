// The servers-file record of a test sshd: key sign-in as its throwaway user.
#pragma once

#include "core/model/ssh_records/server_record.h"
#include "sshd.h"

#include <string>

namespace mirvane::testing {

inline core::SshServer sshd_server(const Sshd& sshd,
                                   std::string id = "0123456789abcdef0123456789abcdef") {
  core::SshServer s;
  s.id = std::move(id);
  s.name = "Loop";
  s.host = "127.0.0.1";
  s.user = sshd.user();
  s.port = sshd.port();
  s.auth = core::SshAuth::Identity;
  s.identity_file = sshd.key().string();
  return s;
}

}  // namespace mirvane::testing
