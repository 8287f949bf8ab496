/*
 * Answers four `computer.*` names with fixed replies, apart from the policy's switches and lists.
 * An error is returned as a text and a success as a JSON value. A name outside the four gives
 * `nullopt`, even one that starts with `computer.`.
 */
#include "core/hub/actor/methods_computer.h"

#include "base/codec/members.h"
#include "core/links/policy/policy.h"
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
    // The stored automation policy's computer-use switches and lists, read
    // afresh (a missing or unreadable file gives the defaults).
    const Policy policy = automation_policy_load();
    // Both lists are copied from the policy's own JSON form, so `to_json_value` has to write their
    // keys even when the lists are empty.
    const codec::Value stored = policy.to_json_value();
    codec::Value v = codec::Value::object();
    v.set("supported", codec::Value(false));
    v.set("enabled", codec::Value(policy.computer_use_enabled));
    v.set("accessibility", codec::Value(false));
    v.set("screen_recording", codec::Value(false));
    v.set("auto_allow_apps", codec::Value(policy.computer_auto_allow_apps));
    v.set("allowed_apps", *stored.find("allowed_apps"));
    v.set("blocked_apps", *stored.find("blocked_apps"));
    v.set("note", codec::Value(i18n_translate_owned("Computer Use is currently supported on macOS only.")));
    return HubReply(std::move(v));
  }
  if (method == "computer.call") {
    // A call that names neither gets its own error; `{"tool":"x"}` passes this check and is then
    // refused because of the system.
    if (!codec::string_member(params, "action") && !codec::string_member(params, "tool"))
      return HubReply(i18n_translate_owned("action is required"));
    return HubReply(i18n_translate_owned("Computer Use requires macOS"));
  }
  if (method == "computer.stop" || method == "computer.reset") return HubReply(nothing_to_stop());
  return std::nullopt;
}

}  // namespace mirvane::core
