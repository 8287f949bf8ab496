// Short-lived media blobs, WeChat QR login sessions and one-time start links.
#include "jovix/internal/store/scan.h"

namespace jovix::store {

namespace {

constexpr int64_t kLoginKeep = 3'600'000;  // sessions stay an hour past expiry
constexpr int64_t kLinkKeep = 86'400'000;  // links stay a day past expiry

base::Status done(base::Result<int64_t> r) {
  if (!r.ok()) return std::move(r).error();
  return {};
}

}  // namespace

base::Status Store::put_media(Context ctx, Media& m) {
  m.size = static_cast<int64_t>(m.data.size());
  return done(exec(ctx,
                   "INSERT INTO media (id, app_id, account_id, content_type, filename, size, data, "
                   "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {m.id, m.app_id, m.account_id, m.content_type, m.filename, m.size,
                    Arg::blob(m.data), now(), m.expires_at}));
}

base::Result<Media> Store::get_media(Context ctx, std::string_view app_id, std::string_view id) {
  auto rows = query(ctx,
                    "SELECT id, app_id, account_id, content_type, filename, size, data, expires_at "
                    "FROM media WHERE id = ? AND app_id = ? AND expires_at > ?",
                    {id, app_id, now()});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  Media m;
  m.id = rows->text(0, 0);
  m.app_id = rows->text(0, 1);
  m.account_id = rows->text(0, 2);
  m.content_type = rows->text(0, 3);
  m.filename = rows->text(0, 4);
  m.size = rows->integer(0, 5);
  m.data = rows->blob(0, 6);
  m.expires_at = rows->integer(0, 7);
  return m;
}

base::Status Store::prune_media(Context ctx) {
  return done(exec(ctx, "DELETE FROM media WHERE expires_at < ?", {now()}));
}

base::Status Store::put_login(Context ctx, LoginSession& s) {
  s.created_at = now();
  return done(exec(ctx,
                   "INSERT INTO login_sessions (id, app_id, owner, channel, qrcode, qrcode_img, "
                   "status, account_id, created_at, expires_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {s.id, s.app_id, s.owner, s.channel, s.qrcode, s.qrcode_img, s.status,
                    s.account_id, s.created_at, s.expires_at}));
}

base::Result<LoginSession> Store::get_login(Context ctx, std::string_view app_id,
                                            std::string_view id) {
  auto rows = query(ctx,
                    "SELECT id, app_id, owner, channel, qrcode, qrcode_img, status, account_id, "
                    "created_at, expires_at FROM login_sessions WHERE id = ? AND app_id = ?",
                    {id, app_id});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  LoginSession s;
  s.id = rows->text(0, 0);
  s.app_id = rows->text(0, 1);
  s.owner = rows->text(0, 2);
  s.channel = rows->text(0, 3);
  s.qrcode = rows->text(0, 4);
  s.qrcode_img = rows->text(0, 5);
  s.status = rows->text(0, 6);
  s.account_id = rows->text(0, 7);
  s.created_at = rows->integer(0, 8);
  s.expires_at = rows->integer(0, 9);
  return s;
}

base::Status Store::set_login_status(Context ctx, std::string_view id, std::string_view status) {
  return done(exec(ctx,
                   "UPDATE login_sessions SET status = ? "
                   "WHERE id = ? AND status IN ('wait', 'scaned')",
                   {status, id}));
}

base::Result<bool> Store::finish_login(Context ctx, std::string_view id, std::string_view status,
                                       std::string_view account_id) {
  auto r = exec(ctx,
                "UPDATE login_sessions SET status = ?, account_id = ? "
                "WHERE id = ? AND status IN ('wait', 'scaned')",
                {status, account_id, id});
  if (!r.ok()) return std::move(r).error();
  return *r == 1;
}

base::Status Store::prune_logins(Context ctx) {
  return done(exec(ctx, "DELETE FROM login_sessions WHERE expires_at < ?",
                   {saturating_add(now(), -kLoginKeep)}));
}

base::Status Store::put_link(Context ctx, LinkRecord& link) {
  link.created_at = now();
  link.chat_id.clear();
  link.used_at = 0;
  return done(exec(ctx,
                   "INSERT INTO links (token, app_id, account_id, data, chat_id, used_at, "
                   "created_at, expires_at) VALUES (?, ?, ?, ?, '', 0, ?, ?)",
                   {link.token, link.app_id, link.account_id, link.data, link.created_at,
                    link.expires_at}));
}

base::Result<std::string> Store::claim_link(Context ctx, std::string_view app_id,
                                            std::string_view account_id, std::string_view token,
                                            std::string_view chat_id) {
  const int64_t t = now();
  auto r = exec(ctx,
                "UPDATE links SET used_at = ?, chat_id = ? WHERE token = ? AND app_id = ? "
                "AND account_id = ? AND used_at = 0 AND expires_at > ?",
                {t, chat_id, token, app_id, account_id, t});
  if (!r.ok()) return std::move(r).error();
  auto rows = query(ctx,
                    "SELECT data FROM links WHERE token = ? AND app_id = ? AND account_id = ? "
                    "AND chat_id = ?",
                    {token, app_id, account_id, chat_id});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  return rows->text(0, 0);
}

base::Status Store::prune_links(Context ctx) {
  return done(exec(ctx, "DELETE FROM links WHERE expires_at < ?",
                   {saturating_add(now(), -kLinkKeep)}));
}

}  // namespace jovix::store
