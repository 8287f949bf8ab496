// Runs blocking work on the core runtime's blocking pool and lets a task on
// the UI thread await its result: the UI thread never waits for it.
//
//   auto r = co_await on_blocking_pool([p = params] { return slow_call(p); });
#pragma once

#include "base/runtime.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

namespace mirvane::desktop {

template <typename F>
QCoro::Task<std::invoke_result_t<F&>> on_blocking_pool(F job) {
  using R = std::invoke_result_t<F&>;
  // The result travels as a shared pointer: QFuture copies its values.
  auto promise = std::make_shared<QPromise<std::shared_ptr<R>>>();
  QFuture<std::shared_ptr<R>> future = promise->future();
  promise->start();
  base::agent_runtime().spawn_blocking([job = std::move(job), promise]() mutable {
    promise->addResult(std::make_shared<R>(job()));
    promise->finish();
  });
  std::shared_ptr<R> result = co_await future;
  co_return std::move(*result);
}

}  // namespace mirvane::desktop
