/*
 * Makes the browser pause its requests and answers each pause event that carries an id with either
 * a failure or a go-ahead, as the automation policy decides. Events must be kept first, then
 * holding is enabled, and only then does a detached loop start to drain them. That loop runs on
 * the agent runtime for as long as events can be read and answers posted.
 */
#include "core/links/browser_host/site_guard.h"

#include "base/codec/members.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/policy/policy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr auto kEnableLimit = std::chrono::seconds(10);

// Every request, held before it is sent.
codec::Value every_request() {
  codec::Value pattern = codec::Value::object();
  pattern.set("urlPattern", codec::Value("*"));
  pattern.set("requestStage", codec::Value("Request"));
  codec::Value patterns = codec::Value::array();
  patterns.push_back(std::move(pattern));
  codec::Value params = codec::Value::object();
  params.set("patterns", std::move(patterns));
  return params;
}

asio::awaitable<void> answer_requests(std::shared_ptr<CdpPipe> browser) {
  for (;;) {
    auto event = co_await browser->next_browser_event();
    // A failed read means no more events will be handled, so the loop ends here.
    if (!event.ok()) co_return;
    const codec::Value* method = codec::string_member(*event, "method");
    if (!method || method->as_string() != "Fetch.requestPaused") continue;
    const codec::Value* params = codec::member(*event, "params");
    const codec::Value* id = params ? codec::string_member(*params, "requestId") : nullptr;
    // An answer has to name the request it is for, so an event without an id cannot be answered.
    if (!id) continue;
    const codec::Value* request = codec::member(*params, "request");
    const codec::Value* url = request ? codec::string_member(*request, "url") : nullptr;
    codec::Value answer = codec::Value::object();
    answer.set("requestId", *id);
    const bool blocked = url && automation_site_blocked(url->as_string());
    if (blocked) answer.set("errorReason", codec::Value("BlockedByClient"));
    if (!co_await browser->post(blocked ? "Fetch.failRequest" : "Fetch.continueRequest", std::move(answer)))
      co_return;
  }
}

}  // namespace

asio::awaitable<base::Status> start_site_guard(std::shared_ptr<CdpPipe> browser) {
  // Kept before the holding starts, so no held request goes unseen.
  browser->keep_browser_events();
  // Waits at most 10 s. On failure the answering loop is never started.
  auto enabled = co_await browser->call("Fetch.enable", every_request(),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(kEnableLimit));
  if (!enabled.ok()) co_return std::move(enabled).error();
  // The loop owns its share of the pipe, which therefore stays alive after the caller lets go of
  // its own.
  asio::co_spawn(base::agent_runtime().executor(), answer_requests(std::move(browser)), asio::detached);
  co_return base::ok_status();
}

}  // namespace mirvane::core
