#include "core/links/pty_host/pty_client.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/i18n/i18n.h"
#include "core/links/pty_host/mux_client.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr MuxTexts kDaemonTexts{
    .connect = "connect to pty-daemon",
    .send = "send pty-daemon request",
    .timed_out = "pty-daemon request timed out",
    .closed = "pty-daemon closed connection",
    .parse = "parse pty-daemon reply",
    .unexpected = "unexpected pty-daemon reply: ",
};

codec::Value one(std::string_view op, codec::Value params) {
  codec::Value r = codec::Value::object();
  r.set(std::string(op), std::move(params));
  return r;
}

base::Error session_not_found(const std::string& id) {
  return base::Error(i18n_translate_owned("terminal session not found: ") + id);
}

base::Result<MuxMeta> meta_of(const codec::Value& reply) {
  const codec::Value* meta = reply.is_object() ? reply.find("meta") : nullptr;
  if (!meta) return base::Error("missing session metadata in pty-daemon reply");
  auto decoded = codec::from_value<MuxMeta>(*meta);
  if (!decoded.ok()) return std::move(decoded).error().context("missing session metadata in pty-daemon reply");
  return std::move(decoded).value();
}

// The pane's kill: send, wait at most 2 s for anything, close; nothing is
// read or reported.
asio::awaitable<void> kill_pane_terminal_request(std::optional<std::string> device, std::string pane_id) {
  auto link = co_await local_service_connect("mirvane.pty", std::move(device));
  if (!link.ok()) co_return;
  auto& ws = link.value().ws;
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(std::move(pane_id)));
  auto text = codec::to_json(one("kill", std::move(params)));
  if (!text.ok()) co_return;
  const std::string body = std::move(text).value();
  ws.text(true);
  (void)co_await ws.async_write(asio::buffer(body), asio::as_tuple(asio::use_awaitable));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
  beast::flat_buffer buffer;
  (void)co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
  (void)co_await ws.async_close(beast::websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
}

}  // namespace

std::optional<std::string> pty_daemon_url() {
  auto address = pty_service_address();
  if (!address.ok()) return std::nullopt;
  return std::move(address).value();
}

base::Result<codec::Value> pty_daemon_request(const std::string& url, const codec::Value& request) {
  MuxLimits limits;
  limits.connect = std::chrono::seconds(5);
  limits.reply = std::chrono::seconds(5);
  return mux_request(url, request, limits, kDaemonTexts);
}

std::vector<MuxMeta> pty_daemon_list_sessions() {
  auto url = pty_daemon_url();
  if (!url) return {};
  auto reply = pty_daemon_request(*url, one("list", codec::Value::object()));
  if (!reply.ok() || !reply.value().is_object()) return {};
  const codec::Value* sessions = reply.value().find("sessions");
  if (!sessions) return {};
  auto list = codec::from_value<std::vector<MuxMeta>>(*sessions);
  if (!list.ok()) return {};
  return std::move(list).value();
}

bool pty_kill_session(const std::string& id) {
  auto url = pty_daemon_url();
  if (!url) return false;
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(id));
  auto reply = pty_daemon_request(*url, one("kill", std::move(params)));
  if (!reply.ok() || !reply.value().is_object()) return false;
  const codec::Value* killed = reply.value().find("killed");
  return killed && killed->is_bool() && killed->as_bool();
}

base::Status pty_send_text(const std::string& id, const std::string& text, bool enter) {
  auto url = pty_daemon_url();
  if (!url) return session_not_found(id);
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(id));
  params.set("text", codec::Value(text));
  params.set("enter", codec::Value(enter));
  auto reply = pty_daemon_request(*url, one("send", std::move(params)));
  if (!reply.ok()) return std::move(reply).error();
  return base::ok_status();
}

base::Result<std::pair<std::string, MuxMeta>> pty_read_output(const std::string& id, uint64_t lines, bool raw) {
  auto url = pty_daemon_url();
  if (!url) return session_not_found(id);
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(id));
  params.set("lines", codec::Value(lines));
  params.set("raw", codec::Value(raw));
  MIRVANE_TRY(reply, pty_daemon_request(*url, one("read", std::move(params))));
  std::string text;
  if (const codec::Value* t = reply.is_object() ? reply.find("text") : nullptr; t && t->is_string())
    text = t->as_string();
  MIRVANE_TRY(meta, meta_of(reply));
  return std::pair{std::move(text), std::move(meta)};
}

base::Result<MuxMeta> pty_set_status(const codec::Value& params) {
  auto url = pty_daemon_url();
  if (!url) return base::Error(i18n_translate_owned("terminal daemon is not running"));
  MIRVANE_TRY(reply, pty_daemon_request(*url, one("set_status", params)));
  return meta_of(reply);
}

void kill_pane_terminal(const std::optional<std::string>& device, const std::string& pane_id) {
  asio::co_spawn(base::agent_runtime().executor(), kill_pane_terminal_request(device, pane_id), asio::detached);
}

}  // namespace mirvane::core
