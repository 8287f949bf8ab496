// Thread operations shared by the command line and the MCP server: start a
// thread, send it a message, change its settings, stop it, answer an
// approval request, delete it. Each is one blocking service call; nothing
// is retried and nothing outlives the call.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "device_cli/service_call.h"
#include "core/model/threads/pending_prompt.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct StartOptions {
  std::optional<std::string> project;
  std::optional<std::string> workspace;
  std::optional<std::string> agent;   // "claude" when absent
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access;  // "full" when absent
};

struct StartedThread {
  std::uint64_t id = 0;
  std::string turn_id;
  // The access the thread got instead of the one asked for: an agent
  // thread starts threads with at most its own.
  std::optional<std::string> lowered_access;
};

// The access a `threads.prompt` or `threads.patch` answer says it lowered
// the request to; none when it ran as asked.
std::optional<std::string> lowered_access(const base::codec::Value& reply);

// "full", "edit", "ask" or "read_only".
bool is_access_level(std::string_view access);

// Sends "threads.prompt" with the new thread record, a new turn id and the
// prompt as its first message. Fails with "unknown access level <x>" before
// sending anything.
base::Result<StartedThread> thread_ops_start(const TargetDevice& device, std::string_view prompt,
                                             const StartOptions& options);

// Sends "threads.prompt" for an existing thread; the turn id.
base::Result<std::string> thread_ops_send(const TargetDevice& device, std::uint64_t id,
                                          std::string_view text);

struct ThreadSettings {
  std::optional<std::string> model;   // empty clears it (sent as null)
  std::optional<std::string> effort;  // likewise
  std::optional<std::string> access;
  std::optional<std::string> title;
};
// Sends "threads.patch" with the id and each setting given; the reply.
base::Result<base::codec::Value> thread_ops_configure(const TargetDevice& device, std::uint64_t id,
                                                      const ThreadSettings& settings);

// "threads.answer"; the decision must be "allow", "allow_session" or "deny"
// exactly, else nothing is sent.
base::Result<base::codec::Value> thread_ops_approve(const TargetDevice& device, std::uint64_t id,
                                                   std::string_view request_id,
                                                   std::string_view decision);
// Fails with "no thread <id> there", sending no deletion, when the device
// does not list the thread.
base::Result<base::codec::Value> thread_ops_delete(const TargetDevice& device, std::uint64_t id);
base::Result<base::codec::Value> thread_ops_stop(const TargetDevice& device, std::uint64_t id);

}  // namespace mirvane::core
