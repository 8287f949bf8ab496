#include "core/hub/backend_open.h"

#include "core/i18n/i18n.h"

#include <algorithm>
#include <array>

namespace mirvane::core {

HubReply backend_open(const base::codec::Value& params) {
  const base::codec::Value* service = params.is_object() ? params.find("service") : nullptr;
  if (!service || !service->is_string()) return i18n_translate_owned("a service is required");
  static constexpr std::array<std::string_view, 4> kServices = {"zorbel", "mirvane", "mirvane.pty",
                                                                "mirvane.browser"};
  const std::string& name = service->as_string();
  if (std::find(kServices.begin(), kServices.end(), name) == kServices.end())
    return i18n_translate_owned("unknown Mirvane service");
  // The PTY service, the browser bridge and the device links are hosted by
  // modules this service does not hold yet.
  if (name == "mirvane.pty") return i18n_translate_owned("the persistent terminal service is not available in this build yet");
  return i18n_translate_fmt("the {service} service is not available in this build yet", {{"service", name}});
}

}  // namespace mirvane::core
