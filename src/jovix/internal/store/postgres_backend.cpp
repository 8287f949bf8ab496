// The PostgreSQL backend: a pool of connections opened on demand. Each call
// takes an idle connection (or opens one), runs, and hands it back unless it
// broke. Statements are rewritten from "?" to "$n" here; arguments travel as
// text (byte strings in bytea's hex form) and the server types them from
// their place in the statement.
#include "jovix/internal/store/backend.h"

#include <pqxx/pqxx>

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace jovix::store {

namespace {

// Idle connections kept for reuse; more may be open while busy.
constexpr size_t kMaxIdle = 4;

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
        case Arg::Kind::text: texts.push_back(a.bytes); break;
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

  base::Status run(Context ctx, bool transaction,
                   const std::function<base::Status(Session&)>& body) override {
    if (ctx.stop_requested()) return canceled();
    std::unique_ptr<pqxx::connection> conn;
    {
      std::lock_guard lock(mu_);
      if (closed_) return base::Error("sql: database is closed");
      if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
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
      if (transaction) {
        pqxx::work tx(*conn);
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
    if (conn && conn->is_open()) {
      std::lock_guard lock(mu_);
      if (!closed_ && idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
    }
    return st;
  }

  base::Status close() override {
    std::vector<std::unique_ptr<pqxx::connection>> idle;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      idle.swap(idle_);
    }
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
  bool closed_ = false;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace

base::Result<std::unique_ptr<Backend>> open_postgres(const std::string& url) {
  return std::unique_ptr<Backend>(new PgBackend(url));
}

}  // namespace jovix::store
