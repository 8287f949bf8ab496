#include "jovix/internal/store/schema.h"

namespace jovix::store {

std::vector<std::string> schema_statements(std::string_view dialect) {
  const bool pg = dialect == "postgres";
  const std::string serial = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  const std::string blob = pg ? "BYTEA" : "BLOB";
  return {
      "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
      "password_hash TEXT NOT NULL, role TEXT NOT NULL DEFAULT 'member', "
      "created_at BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
      "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_sessions_user ON sessions (user_id)",
      "CREATE TABLE IF NOT EXISTS login_limits (bucket TEXT PRIMARY KEY, "
      "window_start BIGINT NOT NULL, count INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS audit (seq " + serial +
          ", user_id TEXT NOT NULL DEFAULT '', actor_email TEXT NOT NULL DEFAULT '', "
          "action TEXT NOT NULL, target TEXT NOT NULL DEFAULT '', created_at BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS apps (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL DEFAULT '', "
      "name TEXT NOT NULL, webhook_url TEXT NOT NULL DEFAULT '', "
      "webhook_secret TEXT NOT NULL DEFAULT '', disabled INTEGER NOT NULL DEFAULT 0, "
      "created_at BIGINT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_apps_owner ON apps (owner_id)",
      "CREATE TABLE IF NOT EXISTS api_keys (id TEXT PRIMARY KEY, app_id TEXT NOT NULL, "
      "name TEXT NOT NULL DEFAULT '', key_hash TEXT NOT NULL UNIQUE, key_prefix TEXT NOT NULL, "
      "created_at BIGINT NOT NULL, last_used_at BIGINT NOT NULL DEFAULT 0, "
      "revoked_at BIGINT NOT NULL DEFAULT 0)",
      "CREATE INDEX IF NOT EXISTS idx_api_keys_app ON api_keys (app_id)",
      "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, app_id TEXT NOT NULL, "
      "owner TEXT NOT NULL DEFAULT '', channel TEXT NOT NULL, external_id TEXT NOT NULL, "
      "credentials TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'active', "
      "sync_cursor TEXT NOT NULL DEFAULT '', last_message_at BIGINT NOT NULL DEFAULT 0, "
      "created_at BIGINT NOT NULL, updated_at BIGINT NOT NULL, UNIQUE (channel, external_id))",
      "CREATE INDEX IF NOT EXISTS idx_accounts_app_owner ON accounts (app_id, owner)",
      "CREATE INDEX IF NOT EXISTS idx_accounts_status ON accounts (status)",
      "CREATE TABLE IF NOT EXISTS leases (account_id TEXT PRIMARY KEY, holder TEXT NOT NULL, "
      "expires_at BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS pods (id TEXT PRIMARY KEY, heartbeat_at BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS chats (account_id TEXT NOT NULL, chat_id TEXT NOT NULL, "
      "context_token TEXT NOT NULL DEFAULT '', updated_at BIGINT NOT NULL, "
      "PRIMARY KEY (account_id, chat_id))",
      "CREATE TABLE IF NOT EXISTS events (seq " + serial +
          ", id TEXT NOT NULL UNIQUE, app_id TEXT NOT NULL, type TEXT NOT NULL, "
          "seq_key TEXT NOT NULL, dedupe_key TEXT UNIQUE, payload TEXT NOT NULL, "
          "status TEXT NOT NULL DEFAULT 'pending', attempts INTEGER NOT NULL DEFAULT 0, "
          "next_attempt_at BIGINT NOT NULL, claimed_by TEXT NOT NULL DEFAULT '', "
          "claimed_until BIGINT NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '', "
          "created_at BIGINT NOT NULL, delivered_at BIGINT NOT NULL DEFAULT 0)",
      "CREATE INDEX IF NOT EXISTS idx_events_pending ON events (status, next_attempt_at)",
      "CREATE INDEX IF NOT EXISTS idx_events_seq_key ON events (seq_key, status, seq)",
      // The heads of the outbox (the oldest pending event of each app and
      // sequence key) for the claims: pending events only, read from the
      // index alone.
      "CREATE INDEX IF NOT EXISTS idx_events_heads ON events (status, app_id, seq_key, seq) "
      "WHERE status = 'pending'",
      "CREATE TABLE IF NOT EXISTS media (id TEXT PRIMARY KEY, app_id TEXT NOT NULL, "
      "account_id TEXT NOT NULL DEFAULT '', content_type TEXT NOT NULL DEFAULT '', "
      "filename TEXT NOT NULL DEFAULT '', size BIGINT NOT NULL, data " + blob +
          " NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_media_expires ON media (expires_at)",
      "CREATE TABLE IF NOT EXISTS login_sessions (id TEXT PRIMARY KEY, app_id TEXT NOT NULL, "
      "owner TEXT NOT NULL DEFAULT '', channel TEXT NOT NULL, qrcode TEXT NOT NULL, "
      "qrcode_img TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'wait', "
      "account_id TEXT NOT NULL DEFAULT '', created_at BIGINT NOT NULL, "
      "expires_at BIGINT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS links (token TEXT PRIMARY KEY, app_id TEXT NOT NULL, "
      "account_id TEXT NOT NULL, data TEXT NOT NULL DEFAULT '', chat_id TEXT NOT NULL DEFAULT '', "
      "used_at BIGINT NOT NULL DEFAULT 0, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_links_expires ON links (expires_at)",
  };
}

}  // namespace jovix::store
