// Column lists and row readers shared by the store's row operations.
#pragma once

#include "jovix/internal/store/store.h"

#include <string>

namespace jovix::store {

// The columns every read of an account, app, key or event selects, in the
// order the readers below expect them; the *_cols_of forms qualify each
// column with a table alias.
inline constexpr const char* kAccountCols =
    "id, app_id, owner, channel, external_id, credentials, status, sync_cursor, "
    "last_message_at, created_at, updated_at";
inline constexpr const char* kAppCols =
    "id, owner_id, name, webhook_url, webhook_secret, disabled, created_at";
inline constexpr const char* kEventCols =
    "seq, id, app_id, type, seq_key, dedupe_key, payload, attempts, next_attempt_at, created_at";
inline constexpr const char* kKeyCols =
    "id, app_id, name, key_prefix, created_at, last_used_at, revoked_at";

std::string cols_of(const char* alias, const char* cols);

// Each reads its record from row `r` starting at column `c`.
void scan_account(const Rows& rows, size_t r, size_t c, Account& out);
void scan_app(const Rows& rows, size_t r, size_t c, App& out);
void scan_event(const Rows& rows, size_t r, size_t c, Event& out);

// Deletes an app and everything of it, on a session that is a transaction.
base::Status delete_app_rows(Session& s, std::string_view id);

// The stored form of a flag: 1 or 0.
inline int64_t bool_int(bool v) { return v ? 1 : 0; }

// `a + b` without overflow: the sum clamped to the 64-bit range.
int64_t saturating_add(int64_t a, int64_t b);

// At most `limit` bytes of `text`, cut back to the start of a character so
// that the result stays valid UTF-8 when the text was.
std::string cut_utf8(std::string_view text, size_t limit);

}  // namespace jovix::store
