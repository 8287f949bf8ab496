// The two database backends behind Store: each runs statements (already in
// its dialect's placeholder form) on a Session, one call or one transaction
// at a time per session.
#pragma once

#include "jovix/internal/store/store.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace jovix::store {

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs `body` on a session; in a transaction when `transaction` is set
  // (committed when body succeeds, rolled back otherwise). What its commit
  // waits for as `commit` says.
  virtual base::Status run(Context ctx, bool transaction, Commit commit,
                           const std::function<base::Status(Session&)>& body) = 0;
  virtual base::Status close() = 0;
};

// The error of a stopped cancellation token.
base::Error canceled();

// SQLite: one connection guarded by a mutex; `uri` is a "file:" URI whose
// "_pragma=" parameters are applied as PRAGMAs on the connection.
base::Result<std::unique_ptr<Backend>> open_sqlite(const std::string& uri);
// PostgreSQL: a pool of connections to the URL, opened on demand.
base::Result<std::unique_ptr<Backend>> open_postgres(const std::string& url);

}  // namespace jovix::store
