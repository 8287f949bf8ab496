/*
 * Starts a coroutine on the agent runtime that asks the page tunnel for a local address, then
 * queues the answer, or the error, to the application's thread, where `done` runs.
 */
#include "desktop/surfaces/web/page_forward.h"

#include "base/runtime.h"
#include "core/links/browser_host/page_tunnel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace mirvane::desktop {

namespace {

namespace asio = boost::asio;

// The strings are taken by value because the coroutine goes on after the call that spawned it has
// returned, when references to the caller's strings could dangle.
asio::awaitable<void> forward(std::string device, std::string url, QPointer<QCoreApplication> app,
                              std::function<void(base::Result<std::string>)> done) {
  auto page = co_await core::forward_remote_page(device, url);
  base::Result<std::string> answer = [&]() -> base::Result<std::string> {
    if (!page.ok()) return std::move(page).error();
    if (!page.value()) return url;
    return page.value()->browser_url;
  }();
  if (!app) co_return;
  QMetaObject::invokeMethod(
      app.data(), [done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); },
      Qt::QueuedConnection);
}

}  // namespace

PageForward tunnel_page_forward() {
  return [](const std::string& device, const std::string& url, std::function<void(base::Result<std::string>)> done) {
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    asio::co_spawn(base::agent_runtime().executor(), forward(device, url, app, std::move(done)), asio::detached);
  };
}

}  // namespace mirvane::desktop
