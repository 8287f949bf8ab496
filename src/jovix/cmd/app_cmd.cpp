/*
 * Lists the apps of all console users and creates an app for one of them. app_cmd opens the
 * gateway, hands the store to the chosen subcommand and closes it on return. Creation checks its
 * options, the secret key and the owner before it stores anything. Results are built as one text
 * and written at the end, so a list that fails halfway prints no partial table.
 */
#include "jovix/cmd/app_cmd.h"

#include "base/utf8.h"
#include "jovix/cmd/key_check.h"
#include "jovix/cmd/open.h"
#include "jovix/cmd/options.h"
#include "jovix/internal/apps/apps.h"
#include "base/diag.h"

#include <fmt/format.h>

#include <algorithm>
#include <stop_token>

namespace jovix::cmd {

using mirvane::base::Error;
using mirvane::base::make_error;
using mirvane::base::Status;

namespace {

std::string trim(std::string_view s) { return std::string(mirvane::base::trim_unicode_space(s)); }

Status write_all(std::FILE* out, const std::string& text) {
  // The flush is part of the check: fwrite may only fill the buffer, and the error would come
  // later.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return Error("write standard output failed");
  }
  return {};
}

Status list_apps(store::Context ctx, store::Store& st, std::FILE* out) {
  // The headings are an ordinary first row, so they count towards the column widths.
  std::vector<std::vector<std::string>> rows = {{"ID", "NAME", "OWNER", "WEBHOOK", "DISABLED"}};
  auto users = st.list_users(ctx);
  if (!users.ok()) return std::move(users).error();
  for (const store::User& u : *users) {
    // Apps are read one user at a time, which groups the table by owner in the order of the user
    // list.
    auto apps = st.list_owned_apps(ctx, u.id);
    if (!apps.ok()) return std::move(apps).error();
    for (const store::AppSummary& a : *apps) {
      rows.push_back({a.id, a.name, u.email, a.webhook_url, a.disabled ? "true" : "false"});
    }
  }
  return write_all(out, align_columns(rows));
}

Status create_app(store::Context ctx, Opened& g, const std::vector<std::string>& args,
                  std::FILE* out) {
  OptionSet opts("app create");
  opts.text("owner", "", "console user (email) who owns the app");
  opts.text("name", "", "app name");
  opts.text("webhook", "", "webhook URL for inbound events");
  if (auto parsed = opts.parse(args); !parsed.ok()) {
    std::fprintf(stderr, "%s\n%s", parsed.error().full().c_str(), opts.usage().c_str());
    return parsed;
  }
  if (!g.box.encrypted()) {
    // The app's webhook secret would be stored in the clear.
    return make_error("a secret key is required: set JOVIX_SECRET_KEY");
  }
  // Runs before the app is made, so a failed check leaves no new app behind.
  if (auto checked = check_secret_key(ctx, *g.store, g.box, "JOVIX_SECRET_KEY"); !checked.ok())
    return checked;
  // The text as typed is kept for the error message; only the lookup uses the trimmed form.
  const std::string owner_text = opts.get("owner");
  auto owner = g.store->user_by_email(ctx, trim(owner_text));
  if (!owner.ok()) {
    return make_error(
        "--owner {}: no such console user (create one with jovix admin create, or in the "
        "console)",
        mirvane::base::log_quoted(owner_text));
  }
  auto made = apps::create(ctx, *g.store, g.box, owner->id, opts.get("name"), opts.get("webhook"));
  if (!made.ok()) return std::move(made).error();
  // The owner's activity log shows the app as made for them, as when they
  // make it in the console; a failed entry does not fail the command.
  (void)g.store->audit(ctx, owner->id, owner->email, "app.created",
                       made->app.name + " (" + made->app.id + ")");
  // The API key comes with the creation result, while the webhook secret has to be taken out of
  // the stored app with the box.
  auto plain = apps::webhook_secret(g.box, made->app);
  if (!plain.ok()) return std::move(plain).error();
  return write_all(out, fmt::format("app:            {} ({}, owner {})\n"
                                    "api key:        {}\n"
                                    "webhook secret: {}\n\n"
                                    "The API key is shown once \xE2\x80\x94 store it now. The "
                                    "secret is also shown in the console.\n",
                                    made->app.id, made->app.name, owner->email, made->api_key,
                                    *plain));
}

}  // namespace

// Works in two passes: the first finds the widest cell of each column, the second writes each cell
// padded to that width plus two spaces. With "ID" above "a1x" the width is 3, so "ID" gets 3 + 2 -
// 2 = 3 spaces and "a1x" gets 2.
std::string align_columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // A row's last cell is neither measured nor padded, so lines have no trailing fill. Writing i
    // + 1 < size() instead of i < size() - 1 keeps an empty row from wrapping around to a huge
    // unsigned bound.
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      if (widths.size() <= i) widths.resize(i + 1, 0);
      // Counts code points, not bytes: "é" may take two bytes but fills one place.
      widths[i] = std::max(widths[i], mirvane::base::utf8_code_points(row[i]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // The width is at least this cell's own count, so the unsigned subtraction cannot go below
      // zero.
      if (i + 1 < row.size()) out.append(widths[i] + 2 - mirvane::base::utf8_code_points(row[i]), ' ');
    }
    out += '\n';
  }
  return out;
}


Status app_cmd(const std::vector<std::string>& args, std::FILE* out, const config::EnvLookup& env) {
  // Checked before the gateway is opened, and it makes args[0] below valid.
  if (args.empty()) return Error("app: expected create | list");
  std::stop_token never;
  auto opened = open_gateway(never, env);
  if (!opened.ok()) return std::move(opened).error();
  const StoreCloser closer(*opened->store);
  const std::string& sub = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (sub == "list") return list_apps(never, *opened->store, out);
  if (sub == "create") return create_app(never, *opened, rest, out);
  // The name comes from the user, so it is quoted before it goes into the message.
  return make_error("app: unknown command {}", mirvane::base::log_quoted(sub));
}

}  // namespace jovix::cmd
