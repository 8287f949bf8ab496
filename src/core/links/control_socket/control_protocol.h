// The local control protocol: one request line and one reply line per
// connection (a unix socket; loopback TCP for an older record), with the token that the listener announced in its
// endpoint file (`cli.json` for the service, `window.json` for the desktop
// window).
//
//   request: {"token":"…","thread":null,"cmd":"call","method":"…","params":{…}}\n
//   reply:   {"ok":true,"text":"…"}\n
//
// A request may add "reply":"json" after "thread": a successful reply whose
// text is a JSON value then carries that value as it is, unescaped,
// {"ok":true,"json":…}\n, so a reply of megabytes (a desktop's first
// snapshot) is neither escaped nor read twice. A listener that does not
// know the key ignores it and answers with "text"; every reader takes both.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The longest request line a listener reads; a longer one is refused like
// any unreadable request. Room for the largest desktop edits.
inline constexpr size_t kControlMaxLine = 64 * 1024 * 1024;

// The content of an endpoint file. `path` names the listener's unix
// socket; a record without one (an older writer's) names a loopback TCP
// port instead. A record with a path keeps `port` 0, so an older reader
// finds nothing listening and says the service is not running.
struct ControlSocket {
  uint16_t port = 0;
  std::string token;
  std::filesystem::path path;
  bool operator==(const ControlSocket&) const = default;
};
std::string encode_socket(const ControlSocket& s);
base::Result<ControlSocket> decode_socket(std::string_view text);

// One command: its tag (`cmd`, one of 15) and its own keys, in write order.
// `action` of an `authorize` holds a whole command object.
struct ControlCommand {
  std::string cmd;
  base::codec::Value fields = base::codec::Value::object();

  // The string key `key`, or empty.
  std::string text(std::string_view key) const;
  const base::codec::Value* find(std::string_view key) const { return fields.find(key); }
};

// Commands of the kinds without keys ("devices", "window", "close_window",
// "shutdown", "invite", "requests").
ControlCommand command_unit(std::string_view cmd);
ControlCommand command_desktop(std::string_view method, base::codec::Value params);
// `device` is written only when there is one.
ControlCommand command_call(const std::optional<std::string>& device, std::string_view method,
                            base::codec::Value params);
// A local path that is not valid UTF-8 fails with "path contains invalid
// UTF-8 characters".
base::Result<ControlCommand> command_send(std::string_view device, const std::filesystem::path& local,
                                          std::string_view remote);
base::Result<ControlCommand> command_fetch(std::string_view device, std::string_view remote,
                                           const std::filesystem::path& local);
ControlCommand command_authorize(std::string_view device, const ControlCommand& action);
ControlCommand command_approve_automation(std::string_view kind, std::string_view target,
                                          std::string_view label, std::string_view tool);
// "pair" (`code`), "pair_check" (`public_key`) and "accept" (`query`).
ControlCommand command_with_text(std::string_view cmd, std::string_view key, std::string_view value);

// How a request asks its successful reply to carry a JSON text.
enum class ReplyForm : uint8_t {
  text,  // as a JSON string, "text" (every reader of every age takes it)
  json,  // as the JSON value itself, "json"
};

// The standalone command object: {"cmd":…, keys…}, no line feed.
base::Result<std::string> encode_command(const ControlCommand& c);
// The request line, ending in a line feed; "reply":"json" is written only
// for `ReplyForm::json`.
base::Result<std::string> encode_request(std::string_view token, std::optional<uint64_t> thread,
                                         const ControlCommand& c, ReplyForm reply = ReplyForm::text);
// Reads a standalone command object.
base::Result<ControlCommand> decode_command(const base::codec::Value& object);

// One decoded request. For `call` and `desktop`, `method`, `params` and
// (`call` only) `device` are taken out of the command for convenience.
struct ControlRequest {
  std::string token;
  std::optional<uint64_t> thread;
  // `json` only when the request carried "reply":"json".
  ReplyForm reply = ReplyForm::text;
  std::string cmd;
  std::optional<std::string> device;
  std::string method;
  base::codec::Value params;
  ControlCommand command;
};
// Reads one request line. Any failure is the same to the sender.
base::Result<ControlRequest> decode_request(std::string_view line);

// Request lines of `call`, `desktop` and `shutdown` for this machine's
// service. A method or params holding text that is not valid UTF-8 is an
// error (the service's reader would refuse the line).
base::Result<std::string> encode_call(std::string_view token, std::string_view method,
                                      const base::codec::Value& params,
                                      std::optional<uint64_t> thread = std::nullopt);
base::Result<std::string> encode_desktop(std::string_view token, std::string_view method,
                                         const base::codec::Value& params);
std::string encode_shutdown(std::string_view token);

struct ControlReply {
  bool ok = false;
  std::string text;
};
// With `ReplyForm::json` a successful reply carries `text`, which must be
// one JSON value written without line feeds (the service's own compact
// writer), unescaped; a failed one always carries it as "text".
std::string encode_reply(bool ok, std::string_view text, ReplyForm form = ReplyForm::text);
// Reads a reply line (without its line feed) of either form. A "json" reply
// as the service writes it is taken apart without being parsed: its text is
// the value's JSON text, for the caller to read (a broken one fails there).
// An unreadable line is "Mirvane closed the connection"; an object of
// neither form says so.
base::Result<ControlReply> decode_reply(std::string_view line);

// The error of a reply that is missing or unreadable.
inline constexpr char kServiceClosedConnection[] = "Mirvane closed the connection";

// Constant-time comparison of two tokens.
bool control_token_equal(std::string_view a, std::string_view b);

}  // namespace mirvane::core
