// The local control protocol: one request line and one reply line per
// loopback TCP connection, with the token that the listener announced in its
// endpoint file (`cli.json` for the service).
//
//   request: {"token":"…","thread":null,"cmd":"call","method":"…","params":{…}}\n
//   reply:   {"ok":true,"text":"…"}\n
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The longest request line a listener reads; a longer one is refused like
// any unreadable request. Room for the largest desktop edits.
inline constexpr size_t kControlMaxLine = 16 * 1024 * 1024;

// The content of an endpoint file.
struct ControlSocket {
  uint16_t port = 0;
  std::string token;
  bool operator==(const ControlSocket&) const = default;
};
std::string encode_socket(const ControlSocket& s);
base::Result<ControlSocket> decode_socket(std::string_view text);

// One decoded request. `cmd` is one of the 15 command tags; `fields` holds
// the command's own keys (for `call`: device, method, params; for
// `desktop`: method, params).
struct ControlRequest {
  std::string token;
  std::optional<uint64_t> thread;
  std::string cmd;
  std::optional<std::string> device;
  std::string method;
  base::codec::Value params;
};
// Reads one request line. Any failure is the same to the sender.
base::Result<ControlRequest> decode_request(std::string_view line);

// Request lines of the commands that this program sends to its service. A
// method or params holding text that is not valid UTF-8 is an error (the
// service's reader would refuse the line).
base::Result<std::string> encode_call(std::string_view token, std::string_view method,
                                      const base::codec::Value& params);
base::Result<std::string> encode_desktop(std::string_view token, std::string_view method,
                                         const base::codec::Value& params);
std::string encode_shutdown(std::string_view token);

struct ControlReply {
  bool ok = false;
  std::string text;
};
std::string encode_reply(bool ok, std::string_view text);
base::Result<ControlReply> decode_reply(std::string_view line);

// Constant-time comparison of two tokens.
bool control_token_equal(std::string_view a, std::string_view b);

}  // namespace mirvane::core
