// The PostgreSQL backend: a pool of connections opened on demand. Each call
// takes an idle connection (or opens one), runs, and hands it back unless it
// broke. Statements are rewritten from "?" to "$n" here; arguments travel as
// text (byte strings in bytea's hex form) and the server types them from
// their place in the statement.
#include "jovix/internal/store/backend.h"

#include <pqxx/pqxx>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace jovix::store {

namespace {

// Connections kept for reuse, and the most open at once: a caller beyond
// that waits for one to come back rather than pushing the server past its
// own connection limit.
constexpr size_t kMaxIdle = 4;
constexpr size_t kMaxOpen = 16;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string hex_bytea(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0f]);
  }
  return out;
}

class PgSession : public Session {
 public:
  PgSession(pqxx::transaction_base& tx, const std::stop_token& token) : tx_(tx), token_(token) {}

  base::Result<int64_t> exec(std::string_view sql, const Args& args) override {
    auto r = run(sql, args);
    if (!r.ok()) return std::move(r).error();
    return static_cast<int64_t>(r->affected_rows());
  }

  base::Result<Rows> query(std::string_view sql, const Args& args) override {
    auto r = run(sql, args);
    if (!r.ok()) return std::move(r).error();
    std::vector<Rows::Row> rows;
    rows.reserve(r->size());
    for (const auto& row : *r) {
      Rows::Row out(row.size());
      for (size_t c = 0; c < row.size(); ++c) {
        const auto& f = row[static_cast<pqxx::row::size_type>(c)];
        if (f.is_null()) continue;
        out[c].null = false;
        out[c].text.assign(f.c_str(), f.size());
      }
      rows.push_back(std::move(out));
    }
    return Rows(std::move(rows), true);
  }

 private:
  base::Result<pqxx::result> run(std::string_view sql, const Args& args) {
    std::vector<std::string> texts;
    texts.reserve(args.size());
    std::vector<const char*> values;
    values.reserve(args.size());
    for (const Arg& a : args) {
      switch (a.kind) {
        case Arg::Kind::null: texts.emplace_back(); break;
        case Arg::Kind::integer: texts.push_back(std::to_string(a.integer)); break;
        case Arg::Kind::text:
          // PostgreSQL text cannot hold a NUL byte, and the C string the
          // client passes would silently end there.
          if (a.bytes.find('\0') != std::string::npos) {
            return base::Error("sql: text argument contains a NUL byte");
          }
          texts.push_back(a.bytes);
          break;
        case Arg::Kind::blob: texts.push_back(hex_bytea(a.bytes)); break;
      }
    }
    for (size_t i = 0; i < args.size(); ++i) {
      values.push_back(args[i].kind == Arg::Kind::null ? nullptr : texts[i].c_str());
    }
    if (token_.stop_requested()) return canceled();
    try {
      return tx_.exec_params(rewrite_placeholders("postgres", sql),
                             pqxx::prepare::make_dynamic_params(values));
    } catch (const std::exception& e) {
      if (token_.stop_requested()) return canceled();
      return base::Error(trimmed(e.what()));
    }
  }

  pqxx::transaction_base& tx_;
  const std::stop_token& token_;
};

class PgBackend : public Backend {
 public:
  explicit PgBackend(std::string url) : url_(std::move(url)) {}

  base::Status run(Context ctx, bool transaction, Commit commit,
                   const std::function<base::Status(Session&)>& body) override {
    if (ctx.stop_requested()) return canceled();
    std::unique_ptr<pqxx::connection> conn;
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, ctx, [&] { return closed_ || !idle_.empty() || open_ < kMaxOpen; })) {
        return canceled();
      }
      if (closed_) return base::Error("sql: database is closed");
      if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
      } else {
        ++open_;  // opened below, outside the lock
      }
    }
    base::Status st;
    try {
      if (!conn) conn = std::make_unique<pqxx::connection>(url_);
      std::stop_callback cancel(ctx, [c = conn.get()] {
        try {
          c->cancel_query();
        } catch (const std::exception&) {
          // Nothing to stop, or the server is gone: the statement ends anyway.
        }
      });
      // A lazy change runs in a transaction of its own that does not wait
      // for the server's log flush (it may be lost, whole, with the server).
      if (transaction || commit == Commit::lazy) {
        pqxx::work tx(*conn);
        if (commit == Commit::lazy) tx.exec("SET LOCAL synchronous_commit TO OFF");
        PgSession session(tx, ctx);
        st = body(session);
        if (st.ok()) tx.commit();
      } else {
        pqxx::nontransaction tx(*conn);
        PgSession session(tx, ctx);
        st = body(session);
      }
    } catch (const std::exception& e) {
      st = ctx.stop_requested() ? canceled() : base::Error(trimmed(e.what()));
    }
    {
      std::lock_guard lock(mu_);
      if (conn && conn->is_open() && !closed_ && idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(conn));
      } else {
        --open_;
      }
    }
    cv_.notify_one();
    conn.reset();  // a connection not kept closes here, outside the lock
    return st;
  }

  base::Status close() override {
    std::vector<std::unique_ptr<pqxx::connection>> idle;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      open_ -= idle_.size();
      idle.swap(idle_);
    }
    cv_.notify_all();
    for (auto& c : idle) {
      try {
        c->disconnect();
      } catch (const std::exception&) {
      }
    }
    return {};
  }

 private:
  std::string url_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool closed_ = false;
  size_t open_ = 0;  // connections in use or idle
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace

base::Result<std::unique_ptr<Backend>> open_postgres(const std::string& url) {
  return std::unique_ptr<Backend>(new PgBackend(url));
}

}  // namespace jovix::store
