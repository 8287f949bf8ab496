// The browser host's requests and replies read as values, apart from the
// connections that carry them: the open and tunnel requests, the viewer's
// requests, the DevTools history replies and the tunnel handshake's answer,
// with the events the host sends back.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

struct OpenParams {
  uint32_t width = 960;
  uint32_t height = 720;
  double dpr = 1.0;
  bool supports_png = false;
  std::optional<std::string> url;
};

// The open request's members with their defaults and clamps.
OpenParams open_params_from(const base::codec::Value& request);

// What one viewer request asks of the session.
struct ViewerStep {
  enum class Kind {
    ignore,
    command,     // send `method` with `params`
    refuse,      // send the event `params` to the viewer
    navigation,  // raise the generation; send `method` (or, with a
                 // history step, ask for the history first)
    resize,      // the new viewport
    ports,       // a fresh "ports" event
  };
  Kind kind = Kind::ignore;
  std::string method;
  base::codec::Value params;
  int history_step = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double dpr = 0;
};
ViewerStep screencast_viewer_step(const base::codec::Value& request, const OpenParams& current);

// True for the addresses a viewer may open: http, https and about:blank.
// Anything else (file:, chrome:, javascript:, data:) would let a viewer on
// another device read this device through the screencast.
bool viewer_url_allowed(std::string_view url);
// The error text a refused address gets.
std::string viewer_url_refused();

// The `Page.startScreencast` bound of a viewport: size times dpr, rounded
// half away from zero, limited to 3840 x 2400.
std::pair<int64_t, int64_t> screencast_max_size(uint32_t width, uint32_t height, double dpr);

// The tunnel request's port: 0 (refused) when missing, not a non-negative
// integer or above 65535.
uint16_t tunnel_request_port(const base::codec::Value& request);

// What a `Page.getNavigationHistory` result means for a step of -1 or +1
// (the entry to go to, if any) or 0 (a "navigated" report).
struct HistoryAnswer {
  std::optional<base::codec::Value> entry_id;
  bool report = false;
  std::optional<std::string> url;
  std::optional<std::string> title;
  bool can_back = false;
  bool can_forward = false;
};
HistoryAnswer history_answer(const base::codec::Value* result, int step);

// The handshake's reply as the requesting end of a tunnel reads it:
// success, or the error text for the caller.
base::Status tunnel_handshake_reply(std::string_view text);

// Objects whose members keep the order given.
base::codec::Value host_object(std::initializer_list<std::pair<const char*, base::codec::Value>> members);
base::codec::Value host_member(const char* key, base::codec::Value v);
base::codec::Value host_ports(const std::vector<uint16_t>& ports);
std::string host_json_text(const base::codec::Value& v);
// The member's text when it is a string, else `dflt`.
std::string host_string(const base::codec::Value* v, std::string_view dflt = {});
// {"event":"error","message":...} and {"event":"ports","ports":[...]}.
base::codec::Value host_error_event(std::string message);
base::codec::Value host_ports_event(const std::vector<uint16_t>& ports);

}  // namespace mirvane::core
