/*
 * Sends three DevTools commands to a browser through a shared CdpPipe: read its version, open a
 * blank page and close a target. Each builds its parameters and awaits the reply under a time
 * limit. The id that browser_new_page returns is the one browser_close_target expects. The pipe is
 * passed as a shared pointer by value, so it stays alive while a coroutine is suspended.
 */
#include "base/net/asio_names.h"
#include "core/links/browser_host/browser_targets.h"

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

asio::awaitable<std::optional<codec::Value>> browser_version(std::shared_ptr<CdpPipe> browser,
                                                             std::chrono::milliseconds limit) {
  auto reply = co_await browser->call("Browser.getVersion", codec::Value::object(), limit);
  if (!reply.ok() || !reply->is_object()) co_return std::nullopt;
  codec::Value doc = codec::Value::object();
  // A field that is missing or not a string is left out, so the result may be an empty object.
  // None means that the call failed or its reply was no object.
  if (const codec::Value* product = reply->find("product"); product && product->is_string())
    doc.set("Browser", *product);
  if (const codec::Value* ua = reply->find("userAgent"); ua && ua->is_string()) doc.set("User-Agent", *ua);
  co_return doc;
}

asio::awaitable<base::Result<std::string>> browser_new_page(std::shared_ptr<CdpPipe> browser) {
  codec::Value params = codec::Value::object();
  params.set("url", codec::Value("about:blank"));
  auto reply = co_await browser->call("Target.createTarget", std::move(params), std::chrono::seconds(5));
  if (!reply.ok()) co_return std::move(reply).error();
  // A reply that is not an object gives a null pointer here and so ends in the same error as a
  // missing id.
  const codec::Value* id = reply->is_object() ? reply->find("targetId") : nullptr;
  if (!id || !id->is_string()) co_return base::Error("CDP target missing id");
  co_return id->as_string();
}

asio::awaitable<void> browser_close_target(std::shared_ptr<CdpPipe> browser, std::string target_id) {
  codec::Value params = codec::Value::object();
  params.set("targetId", codec::Value(std::move(target_id)));
  // The reply is awaited but its result is dropped, so a caller does not learn whether the target
  // closed; a target already gone is no error. The wait is limited to two seconds.
  auto reply = co_await browser->call("Target.closeTarget", std::move(params), std::chrono::seconds(2));
  (void)reply;
}

}  // namespace mirvane::core
