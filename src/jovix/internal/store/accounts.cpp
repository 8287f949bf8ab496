// Accounts (the IM bots) and their per-chat reply state.
#include "jovix/internal/store/scan.h"

namespace jovix::store {

namespace {

// Gives the lookups one meaning for an empty result: a failed query keeps its own error, and no
// row becomes the not-found error. Only the first row is read, so callers select by columns meant
// to identify a single account.
base::Result<Account> one_account(base::Result<Rows> rows) {
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  Account a;
  scan_account(*rows, 0, 0, a);
  return a;
}

std::vector<std::string> first_column(const Rows& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) out.push_back(rows.text(i, 0));
  return out;
}

}  // namespace

// Looks the account up by channel and external id and then updates or inserts it. Returns the row
// as it was before the update, or an empty optional after an insert. The argument is both input
// and output: its status, cursor and times are set to match the stored row, partly before the
// write, so don't rely on it after an error.
base::Result<std::optional<Account>> Store::upsert_account(Context ctx, Account& account) {
  const int64_t t = now();
  auto prev = one_account(query(ctx,
                                std::string("SELECT ") + kAccountCols +
                                    " FROM accounts WHERE channel = ? AND external_id = ?",
                                {account.channel, account.external_id}));
  // Not found is the expected answer for a new account and leads to the insert; other errors end
  // the call.
  if (!prev.ok() && !is_not_found(prev.error())) return std::move(prev).error();
  account.status = "active";
  // The cursor restarts empty in both branches, here and in the SQL, so the caller's copy and the
  // row agree.
  account.sync_cursor.clear();
  account.updated_at = t;
  if (prev.ok()) {
    auto r = exec(ctx,
                  "UPDATE accounts SET app_id = ?, owner = ?, credentials = ?, status = 'active', "
                  "sync_cursor = '', updated_at = ? WHERE id = ?",
                  {account.app_id, account.owner, account.credentials, t, prev->id});
    if (!r.ok()) return std::move(r).error();
    // An existing account keeps its stored id, whatever id the caller passed in, so chats, leases
    // and links that refer to it still match.
    account.id = prev->id;
    account.created_at = prev->created_at;
    account.last_message_at = prev->last_message_at;
    return std::optional<Account>(std::move(*prev));
  }
  // From here on the account is new, and the id the caller filled in is the one stored.
  account.created_at = t;
  account.last_message_at = 0;
  auto r = exec(ctx,
                "INSERT INTO accounts (id, app_id, owner, channel, external_id, credentials, "
                "status, sync_cursor, last_message_at, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, 'active', '', 0, ?, ?)",
                {account.id, account.app_id, account.owner, account.channel, account.external_id,
                 account.credentials, t, t});
  if (!r.ok()) return std::move(r).error();
  return std::optional<Account>();
}

base::Result<Account> Store::get_account(Context ctx, std::string_view id) {
  return one_account(
      query(ctx, std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ?", {id}));
}

// The app is part of the condition, so an account of another app gives the same not-found error as
// an id that doesn't exist.
base::Result<Account> Store::get_app_account(Context ctx, std::string_view app_id,
                                             std::string_view id) {
  return one_account(query(
      ctx, std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ? AND app_id = ?",
      {id, app_id}));
}

base::Result<std::vector<Account>> Store::list_accounts(Context ctx, std::string_view app_id,
                                                        std::string_view owner) {
  std::string sql = std::string("SELECT ") + kAccountCols + " FROM accounts WHERE app_id = ?";
  Args args{app_id};
  // An empty owner means no filter, not accounts with an empty owner. The condition and its
  // argument are added together to keep placeholders and values in step.
  if (!owner.empty()) {
    sql += " AND owner = ?";
    args.emplace_back(owner);
  }
  // The id breaks ties between accounts created at the same time, which keeps the order stable
  // between calls.
  sql += " ORDER BY created_at DESC, id DESC";
  auto rows = query(ctx, sql, args);
  if (!rows.ok()) return std::move(rows).error();
  std::vector<Account> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) scan_account(*rows, i, 0, out[i]);
  return out;
}

base::Result<std::vector<std::string>> Store::active_account_ids(Context ctx) {
  // The inner join also leaves out accounts whose app row is gone, besides those of disabled apps.
  auto rows = query(ctx,
                    "SELECT a.id FROM accounts a JOIN apps p ON p.id = a.app_id "
                    "WHERE a.status = 'active' AND p.disabled = 0 ORDER BY a.id");
  if (!rows.ok()) return std::move(rows).error();
  return first_column(*rows);
}

// The number of changed rows is not looked at, so an unknown id still returns success;
// set_account_status and set_last_message behave the same way.
base::Status Store::set_sync_cursor(Context ctx, std::string_view id, std::string_view cursor) {
  auto r = exec(ctx, "UPDATE accounts SET sync_cursor = ?, updated_at = ? WHERE id = ?",
                {cursor, now(), id});
  if (!r.ok()) return std::move(r).error();
  return {};
}

base::Status Store::set_account_status(Context ctx, std::string_view id, std::string_view status) {
  auto r = exec(ctx, "UPDATE accounts SET status = ?, updated_at = ? WHERE id = ?",
                {status, now(), id});
  if (!r.ok()) return std::move(r).error();
  return {};
}

base::Status Store::delete_account(Context ctx, std::string_view app_id, std::string_view id) {
  return transaction(ctx, [&](Session& s) -> base::Status {
    auto r = s.exec("DELETE FROM accounts WHERE id = ? AND app_id = ?", {id, app_id});
    if (!r.ok()) return std::move(r).error();
    // Must come before the deletes below: they filter by account id alone, so this is the step
    // that keeps one app from removing the chats, leases and links of another app's account.
    if (*r == 0) return not_found();
    for (const char* sql : {"DELETE FROM chats WHERE account_id = ?",
                            "DELETE FROM leases WHERE account_id = ?",
                            "DELETE FROM links WHERE account_id = ?"}) {
      auto d = s.exec(sql, {id});
      if (!d.ok()) return std::move(d).error();
    }
    return {};
  });
}

base::Status Store::set_chat_token(Context ctx, std::string_view account_id,
                                   std::string_view chat_id, std::string_view token) {
  // One statement covers both the first token of a chat and a later one. On a conflict "excluded"
  // names the row that was about to be inserted, so the new token and time replace the old.
  auto r = exec(ctx,
                "INSERT INTO chats (account_id, chat_id, context_token, updated_at) "
                "VALUES (?, ?, ?, ?) ON CONFLICT (account_id, chat_id) DO UPDATE SET "
                "context_token = excluded.context_token, updated_at = excluded.updated_at",
                {account_id, chat_id, token, now()});
  if (!r.ok()) return std::move(r).error();
  return {};
}

base::Result<std::string> Store::chat_token(Context ctx, std::string_view account_id,
                                            std::string_view chat_id) {
  auto rows = query(ctx, "SELECT context_token FROM chats WHERE account_id = ? AND chat_id = ?",
                    {account_id, chat_id});
  if (!rows.ok()) return std::move(rows).error();
  // A chat without a row is no error: the caller gets the empty text, the same as for a stored
  // empty token.
  if (rows->empty()) return std::string();
  return rows->text(0, 0);
}

base::Status Store::set_last_message(Context ctx, std::string_view account_id) {
  // Leaves updated_at alone, unlike the cursor and status updates, so message traffic doesn't
  // count as a change to the account.
  auto r = exec(ctx, "UPDATE accounts SET last_message_at = ? WHERE id = ?", {now(), account_id});
  if (!r.ok()) return std::move(r).error();
  return {};
}

}  // namespace jovix::store
