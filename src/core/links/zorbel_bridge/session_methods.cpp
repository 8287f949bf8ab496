/*
 * Turns session and folder operations into requests to the agent daemon of the client's computer
 * or device. Operations of one request build their parameters and hand back the receiver of the
 * raw reply; those that need several requests run as coroutines through agent_bridge_spawn, stop
 * at an error they cannot work around and give a decoded result. Closing a session also removes
 * its event stream from the client.
 */
#include "core/links/zorbel_bridge/session_methods.h"

#include "base/codec/codec.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "zorbel/protocol/delegation.h"

#include <boost/asio/use_awaitable.hpp>

#include <functional>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using codec::Value;

// An unset value is sent as an explicit null, so the key is present in the request either way.
Value text_or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(); }

// The id becomes part of a shell command and of a path, so quotes, `$`, blanks and `/` are
// refused. "." and ".." would pass the character test, but name the bots folder itself or its
// parent.
bool valid_bot_id(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  // Read as unsigned char because std::isalnum is undefined for negative values, which bytes above
  // 127 can be in a plain char.
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// Strips blanks at both ends and keeps inner ones: for " /a b \n" b is 1 and e is 4, which gives
// the four characters "/a b". Text of blanks alone gives an empty string.
std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

// Runs `job` on the blocking pool and waits for it without blocking.
boost::asio::awaitable<void> run_blocking(std::function<void()> job) {
  // The value sent carries no meaning; its arrival tells the waiting coroutine that the job has
  // returned.
  auto [tx, rx] = base::make_oneshot<bool>();
  base::agent_runtime().spawn_blocking([tx = std::move(tx), job = std::move(job)]() mutable {
    job();
    tx.send(true);
  });
  co_await rx.async_receive(boost::asio::use_awaitable);
}

}  // namespace

base::Result<zorbel::SessionMeta> session_meta_from_json(Value value) {
  return codec::from_value<zorbel::SessionMeta>(std::move(value));
}

base::Result<std::vector<zorbel::SessionMeta>> session_meta_list_from_json(Value value) {
  return codec::from_value<std::vector<zorbel::SessionMeta>>(std::move(value));
}

base::Result<std::vector<zorbel::EventEnvelope>> event_envelope_list_from_json(Value value) {
  return codec::from_value<std::vector<zorbel::EventEnvelope>>(std::move(value));
}

// Creates the session and, when the daemon answers with one whose access, model or effort differ
// from those asked for, sends session.configure as a second step. The caller then gets the
// session's data from that second reply.
base::OneShotReceiver<base::Result<zorbel::SessionMeta>> agent_bridge_session_create(
    std::shared_ptr<AgentBridgeClient> client, std::string name, SessionSettings settings) {
  using Out = base::Result<zorbel::SessionMeta>;
  return agent_bridge_spawn<Out>([client, name = std::move(name),
                                  s = std::move(settings)]() -> boost::asio::awaitable<Out> {
    // A copy, since the captured settings are const inside the lambda and the list may grow below.
    std::vector<std::string> extra_args = s.extra_args;
    if (!client->device()) {
      // This computer's agents: their homes are brought up to date first,
      // and agents that keep their state in a folder of their own are
      // pointed at it.
      co_await run_blocking([] { agent_discovery(); });
      // Worked out from the caller's own arguments and appended after them, so the caller's keep
      // their order and come first.
      auto more = isolated_session_args(s.agent, extra_args);
      extra_args.insert(extra_args.end(), more.begin(), more.end());
    }
    Value params = Value::object();
    params.set("agent", s.agent);
    if (s.cwd) {
      // A path is raw bytes here and need not be valid text; one that is not UTF-8 ends the call
      // before any request is sent.
      if (!base::is_valid_utf8(s.cwd->native())) co_return base::Error("path contains invalid UTF-8 characters");
      params.set("cwd", s.cwd->native());
    } else {
      params.set("cwd", Value());
    }
    params.set("model", text_or_null(s.model));
    params.set("effort", text_or_null(s.effort));
    params.set("access", access_level_string(s.access));
    params.set("name", name);
    params.set("resume", text_or_null(s.resume));
    Value extra = Value::array();
    for (const auto& a : extra_args) extra.push_back(a);
    params.set("extra_args", std::move(extra));
    if (s.ephemeral) params.set("ephemeral", true);
    // Sent only for a delegated session, as is the ephemeral flag for an ephemeral one; otherwise
    // the key is left out rather than set to null.
    if (s.delegation) {
      zorbel::SessionDelegation d;
      d.depth = s.delegation->depth;
      d.call_chain = s.delegation->call_chain;
      auto value = codec::to_value(d);
      if (!value.ok()) co_return std::move(value).error();
      params.set("delegation", std::move(*value));
    }
    auto reply = co_await service_client_request(client, "session.create", std::move(params));
    if (!reply.ok()) co_return std::move(reply).error();
    auto meta = session_meta_from_json(std::move(*reply));
    if (!meta.ok()) co_return std::move(meta).error();
    // The daemon may hand back an existing session with other settings.
    if (meta->access == s.access && meta->model == s.model && meta->effort == s.effort) co_return meta;
    // Addressed by the id the daemon returned. All three settings go out even if one alone
    // differs: with another effort, access and model are sent again unchanged.
    Value configure = Value::object();
    configure.set("session_id", meta->id);
    configure.set("access", access_level_string(s.access));
    configure.set("model", s.model.value_or(""));
    configure.set("effort", s.effort.value_or(""));
    auto configured = co_await service_client_request(client, "session.configure", std::move(configure));
    if (!configured.ok()) co_return std::move(configured).error();
    co_return session_meta_from_json(std::move(*configured));
  });
}

// The caller picks turn_id, and the turn's events carry the same id, which lets a follower tell
// its turns apart.
AgentBridgeReceiver agent_bridge_session_prompt(const std::shared_ptr<AgentBridgeClient>& client,
                                                const std::string& session_id, const std::string& turn_id,
                                                const std::string& text, const std::string& mode) {
  Value params = Value::object();
  params.set("session_id", session_id);
  params.set("turn_id", turn_id);
  params.set("text", text);
  params.set("mode", mode);
  return agent_bridge_call(client, "session.prompt", std::move(params));
}

void agent_bridge_session_close(const std::shared_ptr<AgentBridgeClient>& client, const std::string& session_id) {
  {
    // The stream and its followers go before the request is sent, so later events of this session
    // find no follower here. An attach still under way finds no stream either and drops its
    // replay.
    std::lock_guard lock(client->session_streams().mu);
    client->session_streams().streams.erase(session_id);
  }
  Value params = Value::object();
  params.set("session_id", session_id);
  // Nobody waits for this reply: the function returns at once and the caller does not learn
  // whether the close succeeded.
  agent_bridge_detach("session.close", agent_bridge_call(client, "session.close", std::move(params)));
}

AgentBridgeReceiver agent_bridge_list_folder(const std::shared_ptr<AgentBridgeClient>& client,
                                             const std::filesystem::path& folder) {
  if (!base::is_valid_utf8(folder.native())) {
    // The error travels through a receiver that is already filled, so callers wait in the same way
    // for a bad path as for a real reply.
    auto [tx, rx] = base::make_oneshot<AgentBridgeReply>();
    tx.send(base::Error("path contains invalid UTF-8 characters"));
    // The explicit move is needed because a plain return does not move out of a structured
    // binding.
    return std::move(rx);
  }
  Value argv = Value::array();
  argv.push_back("ls");
  // One name per line, hidden ones included but not "." and "..", with a slash after each folder:
  // a folder src and a file .env read as ".env" and "src/".
  argv.push_back("-1Ap");
  // The folder is an operand, never an option, whatever its name.
  argv.push_back("--");
  argv.push_back(folder.native());
  Value params = Value::object();
  params.set("argv", std::move(argv));
  params.set("timeout_ms", std::uint64_t{10000});
  return agent_bridge_call(client, "exec", std::move(params));
}

// Finds a bot's workspace folder in two ways: a shell command on the device that creates the
// folder and prints its path, or, when that gives no path, one built from the home folder that
// machine.info reports.
base::OneShotReceiver<base::Result<std::filesystem::path>> device_bot_folder_task(
    std::shared_ptr<AgentBridgeClient> client, std::string id) {
  using Out = base::Result<std::filesystem::path>;
  return agent_bridge_spawn<Out>([client, id = std::move(id)]() -> boost::asio::awaitable<Out> {
    // Must stay ahead of the command below, which takes the id in as shell text.
    if (!valid_bot_id(id)) co_return base::Error("invalid bot or group ID");
    Value params = Value::object();
    // The variables are expanded on the device, and an unset or empty MIRVANE_HOME falls back to
    // $HOME/.mirvane. For id b1 and home /home/u this prints /home/u/.mirvane/bots/b1/workspace;
    // && keeps it from printing when mkdir fails.
    params.set("command", "dir=\"${MIRVANE_HOME:-$HOME/.mirvane}/bots/" + id +
                              "/workspace\"; mkdir -p \"$dir\" && printf '%s' \"$dir\"");
    params.set("timeout_ms", std::uint64_t{10000});
    auto made = co_await service_client_request(client, "exec", std::move(params));
    if (made.ok()) {
      const Value* code = made->find("exit_code");
      const Value* out = made->find("stdout");
      // The decoded number may be held as unsigned or signed, so each form is tested before it is
      // read. A missing exit code counts as failure.
      bool zero = code && ((code->is_u64() && code->as_u64() == 0) || (code->is_i64() && code->as_i64() == 0));
      std::string path = out && out->is_string() ? trimmed(out->as_string()) : std::string();
      if (zero && !path.empty()) co_return std::filesystem::path(path);
    }
    // Reached when the request failed, the exit code was not zero or the output was blank; the
    // error of the first try is not reported. The path is only put together here, without creating
    // the folder.
    auto info = co_await service_client_request(client, "machine.info", Value::object());
    if (!info.ok()) co_return std::move(info).error();
    const Value* home = info->find("home");
    if (!home || !home->is_string() || home->as_string().empty())
      co_return base::Error("Mirvane there is too old to report its home folder");
    co_return std::filesystem::path(home->as_string()) / ".mirvane" / "bots" / id / "workspace";
  });
}

}  // namespace mirvane::core
