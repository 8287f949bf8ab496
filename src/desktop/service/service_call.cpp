/*
 * Carries out service calls for settings pages and holds the small checks around them. A backend
 * request builds its parameters on the calling thread, makes the call inside a blocking job, and
 * passes the address or error on through `post`. The other functions set the target device, decide
 * whether a late reply still counts, and filter links.
 */
#include "desktop/service/service_call.h"

#include "base/codec/ctx.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace codec = base::codec;

ServiceTransport local_service_transport() {
  return [](std::string_view method, const codec::Value& params) {
    return core::local_service_call(method, params);
  };
}

std::string unit_type_error(const codec::Value& v) {
  codec::Ctx ctx(codec::Source::parsed);
  ctx.invalid_type(v, "unit");
  return ctx.error_text();
}

void open_service_backend(const ServiceTransport& transport, const BlockingRunner& runner, const Post& post,
                          const std::optional<std::string>& machine, std::string service,
                          std::function<void(base::Result<std::string>)> done) {
  codec::Value params = codec::Value::object();
  // The key is sent even without a machine, as JSON null.
  params.set("machine", machine ? codec::Value(*machine) : codec::Value());
  params.set("service", codec::Value(std::move(service)));
  run_blocking<std::string>(
      runner, post,
      [transport, params = std::move(params)]() -> base::Result<std::string> {
        auto reply = transport("backend.open", params);
        if (!reply.ok()) return std::move(reply).error();
        if (!reply->is_string()) return base::Error("Mirvane did not provide a service address");
        return reply->as_string();
      },
      std::move(done));
}

codec::Value rpc_params_with_device(codec::Value params, const std::optional<std::string>& device) {
  // An empty name is treated like no device, and `params` goes back unchanged.
  if (device && !device->empty()) params.set("device", codec::Value(*device));
  return params;
}

bool reply_still_applies(const std::optional<std::string>& started, const std::optional<std::string>& selected) {
  // Unset and an empty name differ here, although both leave "device" out of the parameters.
  return started == selected;
}

base::Result<std::string> web_link(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  if (starts("http://") || starts("https://")) return std::string(url);
  return base::Error(core::i18n_translate_owned("This link is not a web address, so it was not opened."));
}

}  // namespace mirvane::desktop
