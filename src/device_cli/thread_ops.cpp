/*
 * Turns actions on threads into calls to the device: arguments are checked here where possible,
 * put into JSON parameters and handed to device_call. Starting and sending share the method
 * threads.prompt; a start carries a whole new thread record, a send just the id of an existing
 * thread. Both make the turn id on this side and return it, so the caller can then wait for that
 * turn in the thread feed. No state is kept between calls.
 */
#include "device_cli/thread_ops.h"

#include "base/codec/codec.h"
#include "base/uuid.h"
#include "device_cli/thread_feed.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/access_level.h"
#include "core/model/threads/thread_new.h"
#include "core/model/threads/user_message.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

base::Error unknown_access(std::string_view access) {
  return base::Error(i18n_translate_fmt("unknown access level {access}", {{"access", access}}));
}

// A model or effort: an empty text clears the setting.
codec::Value clearable(const std::string& text) {
  // Empty text becomes a default value, not an empty string. A setting that was not given never
  // gets here, so "clear it" and "leave it" stay distinct.
  if (text.empty()) return codec::Value();
  return codec::Value(text);
}

}  // namespace

bool is_access_level(std::string_view access) { return parse_access_level(access).has_value(); }

base::Result<StartedThread> thread_ops_start(const TargetDevice& device, std::string_view prompt,
                                             const StartOptions& options) {
  std::string agent = options.agent.value_or("claude");
  const std::string text = options.access.value_or("full");
  const auto access = parse_access_level(text);
  // Refused before a thread is made or a call goes out.
  if (!access) return unknown_access(text);
  std::optional<std::filesystem::path> project;
  if (options.project) project = std::filesystem::path(*options.project);
  Thread thread = thread_new(std::move(project), std::move(agent), *access);
  thread.workspace = options.workspace;
  thread.model = options.model;
  thread.effort = options.effort;
  thread.title = thread_title_from_prompt(prompt);
  // Both ids are fixed before the call, so they need not be read from the reply.
  StartedThread started{thread.id, new_turn_id()};
  MIRVANE_TRY(record, thread.serialize_value());
  MIRVANE_TRY(message, UserMessage::from_text(std::string(prompt)).serialize());
  auto params = json_object({{"thread", std::move(record)},
                             {"turn_id", started.turn_id},
                             {"message", std::move(message)}});
  MIRVANE_TRY(reply, device_call(device, "threads.prompt", params));
  // The device may grant less access than was asked for, and the reply is where that shows.
  started.lowered_access = lowered_access(reply);
  return started;
}

std::optional<std::string> lowered_access(const codec::Value& reply) {
  const codec::Value* lowered = reply.is_object() ? reply.find("access_lowered") : nullptr;
  const codec::Value* access = reply.is_object() ? reply.find("access") : nullptr;
  // Both fields must be present with the right type: {"access_lowered":true,"access":"x"} gives
  // "x". A false flag, a missing level or a reply that is no object gives none, not an error.
  if (lowered && lowered->is_bool() && lowered->as_bool() && access && access->is_string())
    return access->as_string();
  return std::nullopt;
}

base::Result<std::string> thread_ops_send(const TargetDevice& device, std::uint64_t id,
                                          std::string_view text) {
  MIRVANE_TRY(message, UserMessage::from_text(std::string(text)).serialize());
  std::string turn_id = new_turn_id();
  auto params = json_object({{"id", id}, {"turn_id", turn_id}, {"message", std::move(message)}});
  MIRVANE_TRY(reply, device_call(device, "threads.prompt", params));
  (void)reply;
  return turn_id;
}

base::Result<codec::Value> thread_ops_configure(const TargetDevice& device, std::uint64_t id,
                                                const ThreadSettings& settings) {
  if (settings.access && !is_access_level(*settings.access)) return unknown_access(*settings.access);
  auto params = json_object({{"id", id}});
  // A setting that is not given is left out of the parameters. An empty model or effort clears it,
  // while an empty title is sent as it stands.
  if (settings.model) params.set("model", clearable(*settings.model));
  if (settings.effort) params.set("effort", clearable(*settings.effort));
  if (settings.access) params.set("access", *settings.access);
  if (settings.title) params.set("title", *settings.title);
  return device_call(device, "threads.patch", params);
}

base::Result<codec::Value> thread_ops_approve(const TargetDevice& device, std::uint64_t id,
                                              std::string_view request_id,
                                              std::string_view decision) {
  // Compared exactly, so other spellings or capitals fail here without a call.
  if (decision != "allow" && decision != "allow_session" && decision != "deny")
    return base::Error(i18n_translate_owned("decision must be allow, allow_session, or deny"));
  auto params = json_object({{"id", id}, {"request_id", request_id}, {"decision", decision}});
  return device_call(device, "threads.answer", params);
}

base::Result<codec::Value> thread_ops_delete(const TargetDevice& device, std::uint64_t id) {
  // The device forgets any id it is told to, so one it does not list (never
  // made, or deleted already) is refused here.
  MIRVANE_TRY_STATUS(thread_ops_check_there(device, id));
  return device_call(device, "threads.delete", json_object({{"id", id}}));
}

base::Result<codec::Value> thread_ops_stop(const TargetDevice& device, std::uint64_t id) {
  // Unlike deleting, this does not check first that the thread is there; the device's answer is
  // passed on.
  return device_call(device, "threads.stop", json_object({{"id", id}}));
}

}  // namespace mirvane::core
