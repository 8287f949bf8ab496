#include "core/hub/actor/methods_computer.h"

#include "base/codec/members.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

codec::Value nothing_to_stop() {
  codec::Value v = codec::Value::object();
  v.set("ok", codec::Value(true));
  v.set("supported", codec::Value(false));
  return v;
}

}  // namespace

std::optional<HubReply> computer_method(std::string_view method, const codec::Value& params) {
  if (method == "computer.permissions") {
    // The automation policy's switches and lists: this build keeps no
    // policy yet, so they are the policy's defaults.
    codec::Value v = codec::Value::object();
    v.set("supported", codec::Value(false));
    v.set("enabled", codec::Value(false));
    v.set("accessibility", codec::Value(false));
    v.set("screen_recording", codec::Value(false));
    v.set("auto_allow_apps", codec::Value(false));
    v.set("allowed_apps", codec::Value::array());
    v.set("blocked_apps", codec::Value::array());
    v.set("note", codec::Value(i18n_translate_owned("Computer Use is currently supported on macOS only.")));
    return HubReply(std::move(v));
  }
  if (method == "computer.call") {
    if (!codec::string_member(params, "action") && !codec::string_member(params, "tool"))
      return HubReply(i18n_translate_owned("action is required"));
    return HubReply(i18n_translate_owned("Computer Use requires macOS"));
  }
  if (method == "computer.stop" || method == "computer.reset") return HubReply(nothing_to_stop());
  return std::nullopt;
}

}  // namespace mirvane::core
