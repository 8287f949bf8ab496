// A settings page's call of one service method (`desktop_service_call`):
// `local_service_call` runs as a job on the blocking pool, its reply is
// decoded into the page's reply type there, and the result reaches the
// page's thread through `post`.
//
// Reply types: base::codec::Value takes the result unchanged; std::string
// needs a JSON string; std::monostate needs JSON null; a list of
// core::peer::Device is read by desktop_devices_from_json_value; any other
// record through the record codec (object or positional array). A decoding
// failure is the call's error with the decoder's own message.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/devices/device_entry.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/device_list.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace mirvane::desktop {

// One call on the service: the method's JSON result or the error.
using ServiceTransport =
    std::function<base::Result<base::codec::Value>(std::string_view method, const base::codec::Value& params)>;

// `local_service_call` on this home's service.
ServiceTransport local_service_transport();

// The decoder's words for a value that is not JSON null.
std::string unit_type_error(const base::codec::Value& v);

// The reply decoded into T.
template <class T>
base::Result<T> decode_service_reply(base::codec::Value v) {
  if constexpr (std::is_same_v<T, base::codec::Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    if (v.is_null()) return std::monostate{};
    return base::Error(unit_type_error(v));
  } else if constexpr (std::is_same_v<T, std::vector<core::peer::Device>>) {
    return desktop_devices_from_json_value(std::move(v));
  } else {
    return base::codec::from_value<T>(std::move(v));
  }
}

// Calls `method` with `params` off this thread; `done` gets the decoded
// reply or the error through `post`.
template <class T>
void desktop_service_call(const ServiceTransport& transport, const BlockingRunner& runner, const Post& post,
                          std::string method, base::codec::Value params,
                          std::function<void(base::Result<T>)> done) {
  run_blocking<T>(
      runner, post,
      [transport, method = std::move(method), params = std::move(params)]() -> base::Result<T> {
        auto reply = transport(method, params);
        if (!reply.ok()) return std::move(reply).error();
        return decode_service_reply<T>(std::move(reply).value());
      },
      std::move(done));
}

// Asks the service where its named local service (`service`, on `machine`
// or, none, this computer) listens: "backend.open" {machine, service} on the
// blocking pool; `done` gets the address, or "Mirvane did not provide a
// service address" for a reply that is not text.
void open_service_backend(const ServiceTransport& transport, const BlockingRunner& runner, const Post& post,
                          const std::optional<std::string>& machine, std::string service,
                          std::function<void(base::Result<std::string>)> done);

// `params` with "device" set to the selected device last, when one is
// selected and its name is not empty.
base::codec::Value rpc_params_with_device(base::codec::Value params, const std::optional<std::string>& device);

// Whether a reply started for `started` still applies to the page, which
// now has `selected`: both unset, or both the same name byte for byte.
bool reply_still_applies(const std::optional<std::string>& started, const std::optional<std::string>& selected);

// A link from a reply that may be opened in the browser: http or https,
// else the page's error "This link is not a web address, so it was not
// opened." (translated).
base::Result<std::string> web_link(std::string_view url);

}  // namespace mirvane::desktop
