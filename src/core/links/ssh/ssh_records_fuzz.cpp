// libFuzzer target: what this device reads about SSH servers from outside:
// ssh.json as a hand edit may leave it, and the standard error of a failed
// `ssh` run. A file that reads writes back to one that reads the same, with
// no password in it; every error text gives a message.
#include "base/codec/parse.h"
#include "core/model/ssh_records/server_record.h"
#include "core/links/ssh/ssh_errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

namespace codec = mirvane::base::codec;
using namespace mirvane::core;

void check_errors(std::string_view text) {
  SshServer server;
  server.name = "box";
  server.host = "box.test";
  for (SshAuth auth : {SshAuth::Default, SshAuth::Password, SshAuth::Identity}) {
    server.auth = auth;
    if (classify_ssh_error(server, text).empty()) __builtin_trap();
  }
  (void)ssh_is_transient_failure(text);
}

void check_file(std::string_view text) {
  std::vector<codec::Value> raw;
  auto saved = ssh_saved_from_json(text, &raw);
  if (!saved.ok()) return;
  if (raw.size() != saved->servers.size()) __builtin_trap();
  for (const SshServer& s : saved->servers) (void)ssh_server_validate(s);
  const std::string written = ssh_saved_to_json(*saved);
  auto back = ssh_saved_from_json(written);
  if (!back.ok() || back->servers.size() != saved->servers.size() ||
      back->removed.size() != saved->removed.size())
    __builtin_trap();
  for (size_t i = 0; i < back->servers.size(); ++i) {
    if (back->servers[i].password) __builtin_trap();
    if (!ssh_server_same_target(back->servers[i], back->servers[i])) __builtin_trap();
  }
  if (ssh_saved_to_json(*back) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_errors(text);
  check_file(text);
  return 0;
}
