// The local side of `send` and `fetch`.
#include "base/files.h"
#include "core/links/fs_ops/fs_beneath.h"
#include "core/links/fs_ops/fs_common.h"
#include "core/model/threads/thread_scopes.h"

namespace mirvane::core {

using namespace fs_detail;

// Reads and replaces local files on behalf of a caller, whose rights come from its thread; a
// thread without a scope gets read-only access and no folders. Callers for whom changes_beneath
// holds are judged and work on opened files or entries, while others read and write by plain path.
// The two may_ functions give only the verdict.
FsCaller FsCaller::of_thread(uint64_t thread) {
  auto scope = thread_scope(thread);
  return scope ? agent_thread(scope->access, std::move(scope->folders))
               : agent_thread(AccessLevel::read_only, {});
}

base::Result<std::string> read_file_for(const FsCaller& caller, std::string_view method,
                                        const fs::path& p) {
  if (!changes_beneath(caller)) return base::read_file(p);
  MIRVANE_TRY_STATUS(guard_path(caller, method, p));
  struct stat st {};
  return read_regular_file(p, st, std::nullopt, OpenedCheck{&caller, method});
}

base::Status may_read_path(const FsCaller& caller, std::string_view method, const fs::path& p) {
  return guard_path(caller, method, p);
}

base::Status may_replace_file(const FsCaller& caller, std::string_view method, const fs::path& p) {
  MIRVANE_TRY_STATUS(guard_path(caller, method, p));
  return write_allowed(caller, method, p);
}

base::Status replace_file_for(const FsCaller& caller, std::string_view method, const fs::path& p,
                              std::string_view bytes) {
  // Judged before either way is taken, so a refused caller leaves no new folders behind.
  MIRVANE_TRY_STATUS(may_replace_file(caller, method, p));
  if (changes_beneath(caller)) {
    MIRVANE_TRY(entry, open_entry_for(caller, method, p, "write " + shown(p), true, true));
    return replace_entry(entry, p, bytes);
  }
  // A bare name such as "a.txt" has no parent folder to create.
  if (p.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec) return base::Error(ec.message());
  }
  // A file fetched into the user's own folder is readable as other files there.
  return base::write_file_atomic(p, bytes, 0644);
}

}  // namespace mirvane::core
