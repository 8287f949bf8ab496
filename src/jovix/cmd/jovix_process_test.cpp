// The built program as a child process: the command dispatch, the value
// errors of the environment and the sidecar role with its handshake, its
// API on loopback (spoken to by curl and Python's urllib) and its stop.
#include "eventually.h"
#include "jovix/cmd/process_fixture.h"
#include "jovix/cmd/sidecar.h"
#include "jovix/internal/console/auth.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "jovix_standin.h"
#include "local_listeners.h"
#include "platform/process.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace jovix {
namespace {

// A copy of the usage text in cli_text.cpp, so a change there has to be made here too. The cases
// below expect it on standard error, for help as well as for a missing or unknown command.
const std::string kUsage =
    "jovix \xE2\x80\x94 IM connector\n\nUsage:\n  jovix serve [--secret-file PATH]\n"
    "  jovix sidecar [--db PATH] [--secret-file PATH] [--addr 127.0.0.1:0]\n"
    "  jovix admin create EMAIL [--password-stdin]\n"
    "  jovix admin unlock EMAIL\n"
    "  jovix app create --owner EMAIL --name NAME [--webhook URL]\n  jovix app list\n"
    "  jovix version\n\n"
    "Environment: JOVIX_ADDR, JOVIX_DATABASE_URL, JOVIX_SECRET_KEY, JOVIX_PUBLIC_URL,\n"
    "JOVIX_WEBHOOK_ALLOW_PRIVATE, JOVIX_POD_ID, JOVIX_MAX_ACCOUNTS_PER_POD, JOVIX_TRUSTED_PROXIES,\n"
    "JOVIX_RUN_POLLERS, JOVIX_RUN_DELIVERY, JOVIX_MEDIA_TTL.\n"
    "See \"The IM gateway\" and \"Configuration\" in README.md.\n";

// Command lines that end on their own, each with its exit status: 0 for help and version, 2 for a
// missing or unknown command, 1 for a known command that could not start. The rows run in order in
// one folder, so a file left by one is seen by the next.
TEST(JovixCommandLine, DispatchAndStartErrors) {
  mirvane::testing::TempDir dir;
  // Shared by the rows with 0, -3, ten and abc. The row with abc also has a bad JOVIX_RUN_POLLERS,
  // so its exact match shows that checking stops at the first bad value.
  const std::string kInt = "jovix: JOVIX_MAX_ACCOUNTS_PER_POD must be a positive integer\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    int code;
    std::optional<std::string> out, err;  // exact when given
    std::string err_start;                // when err is not given
  };
  // The rows with plain/ in a path count on the ordinary file of that name made after the table. A
  // file cannot act as a folder, so opening plain/gw.db or making plain/sub fails whatever the
  // user's rights are.
  const std::vector<Case> cases = {
      {"no command", {}, {}, 2, "", kUsage, ""},
      {"help", {"help"}, {}, 0, "", kUsage, ""},
      {"-h", {"-h"}, {}, 0, "", kUsage, ""},
      {"--help", {"--help"}, {}, 0, "", kUsage, ""},
      {"near miss", {"serv"}, {}, 2, "", kUsage, ""},
      {"case matters", {"Version"}, {}, 2, "", kUsage, ""},
      {"version", {"version"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"-v", {"-v"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"--version", {"--version", "x"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"zero accounts", {"sidecar"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "0"}}, 1, "", kInt, ""},
      {"negative accounts", {"sidecar"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "-3"}}, 1, "", kInt, ""},
      {"word accounts", {"serve"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "ten"}}, 1, "", kInt, ""},
      {"pollers yes", {"sidecar"}, {{"JOVIX_RUN_POLLERS", "yes"}}, 1, "",
       "jovix: JOVIX_RUN_POLLERS must be true or false\n", ""},
      {"delivery maybe stops the sidecar", {"sidecar"}, {{"JOVIX_RUN_DELIVERY", "maybe"}}, 1, "",
       "jovix: JOVIX_RUN_DELIVERY must be true or false\n", ""},
      {"ttl 0s", {"sidecar"}, {{"JOVIX_MEDIA_TTL", "0s"}}, 1, "",
       "jovix: JOVIX_MEDIA_TTL must be a duration like 24h\n", ""},
      {"ttl without unit", {"sidecar"}, {{"JOVIX_MEDIA_TTL", "24"}}, 1, "",
       "jovix: JOVIX_MEDIA_TTL must be a duration like 24h\n", ""},
      {"first error only", {"sidecar"},
       {{"JOVIX_MAX_ACCOUNTS_PER_POD", "abc"}, {"JOVIX_RUN_POLLERS", "maybe"}}, 1, "", kInt, ""},
      {"unknown option", {"sidecar", "--port", "1"}, {}, 1, "", std::nullopt,
       "flag provided but not defined: -port\nUsage of sidecar:\n"},
      {"option without value", {"sidecar", "--db"}, {}, 1, "", std::nullopt,
       "flag needs an argument: -db\nUsage of sidecar:\n"},
      {"no key at all", {"sidecar", "--db", "s.db"}, {}, 1, "",
       "jovix: a secret key is required: give --secret-file or set JOVIX_SECRET_KEY\n", ""},
      {"address off loopback", {"sidecar", "--db", "s.db", "--addr", "0.0.0.0:0"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", "jovix: listen 0.0.0.0:0: not a loopback address\n",
       ""},
      {"address without host", {"sidecar", "--db", "s.db", "--addr", ":0"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", "jovix: listen :0: not a loopback address\n", ""},
      {"address without port", {"sidecar", "--db", "s.db", "--addr", "127.0.0.1"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: listen 127.0.0.1: "},
      {"store cannot be opened", {"serve"}, {{"JOVIX_DATABASE_URL", "plain/gw.db"}}, 1, "",
       std::nullopt, "jovix: "},
      {"a postgres value makes no folder", {"sidecar", "--db", "postgres://127.0.0.1:1/x/y"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: "},
      {"db folder cannot be made", {"sidecar", "--db", "plain/sub/s.db"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: create db directory: "},
      {"serve option unknown", {"serve", "--port", "1"}, {}, 1, "", std::nullopt,
       "flag provided but not defined: -port\nUsage of serve:\n"},
      {"serve argument", {"serve", "extra"}, {}, 1, "", "jovix: serve: unexpected argument extra\n",
       ""},
  };
  { std::ofstream(dir.path() / "plain") << "x"; }
  for (const auto& c : cases) {
    auto r = run_jovix(c.args, c.env, dir.path());
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, *c.out) << c.name;
    }
    // Rows without an exact err are those whose text has a part not fixed here, such as the
    // system's own error words or the list of options. For them the start is compared, and the
    // text has to end with a newline.
    if (c.err) {
      EXPECT_EQ(r.err, *c.err) << c.name;
    } else {
      EXPECT_TRUE(r.err.starts_with(c.err_start)) << c.name << ": " << r.err;
      EXPECT_TRUE(r.err.ends_with("\n")) << c.name;
    }
  }
  // serve takes its key from the file (made on first use) and gets as far
  // as its listen address, whose host name it resolves.
  struct Late {
    std::vector<std::string> args;
    Env env;
    std::string last_line;
  };
  // In the first row the port is a service name, which is refused rather than looked up. In the
  // second the host is under .invalid, a top-level name reserved so that it never resolves; its
  // message is given only up to the resolver's own words.
  for (const Late& c :
       {Late{{"serve", "--secret-file", "serve.key"},
             {{"JOVIX_DATABASE_URL", "serve.db"}, {"JOVIX_ADDR", "127.0.0.1:http"}},
             "jovix: listen 127.0.0.1:http: address 127.0.0.1:http: invalid port\n"},
        Late{{"serve"},
             {{"JOVIX_DATABASE_URL", "serve2.db"}, {"JOVIX_SECRET_KEY", "k"},
              {"JOVIX_ADDR", "no-such-host.invalid:0"}},
             "jovix: listen no-such-host.invalid:0: resolve no-such-host.invalid: "}}) {
    auto r = run_jovix(c.args, c.env, dir.path());
    EXPECT_EQ(r.code, 1) << r.err;
    // Finds the last log line by the newline before it, hence the + 1 below. A start that printed
    // nothing ahead of its error has no such newline and fails here, so this also shows that the
    // run got some way before it stopped.
    const auto last = r.err.rfind("\njovix: ");
    ASSERT_NE(last, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.substr(last + 1).starts_with(c.last_line)) << r.err;
  }
  struct stat key_file {};
  ASSERT_EQ(::stat((dir.path() / "serve.key").c_str(), &key_file), 0);
  // The key made on first use may be read and written by its owner alone.
  EXPECT_EQ(key_file.st_mode & 0777, 0600u);
  // The bad-value cases started nothing: no database was made.
  EXPECT_FALSE(fs::exists(dir.path() / "jovix.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "postgres:"));
}

// Command-line messages follow the process locale: English unless the
// locale is Chinese, Simplified or Traditional as it names, a console
// refusal included.
TEST(JovixCommandLine, MessagesFollowTheLocale) {
  // Each locale is tried on two messages that take different ways to the table: the usage text,
  // looked up directly, and a refused password, which goes by the code of a console refusal.
  mirvane::testing::TempDir dir;
  struct Case {
    Env locale;
    std::string usage_start, refusal;
  };
  // The rows fix how the variables rank. LANGUAGE goes before LANG, and so does LC_ALL. C names no
  // language and is passed over, and fr is passed over too, so that LANG decides. ja, however,
  // counts as a language found and ends the search in English, although LANG names Chinese.
  const std::vector<Case> cases = {
      {{}, "jovix \xE2\x80\x94 IM connector\n", "jovix: Passwords must be 8\xE2\x80\x93" "256 characters.\n"},
      {{{"LANG", "en_US.UTF-8"}}, "jovix \xE2\x80\x94 IM connector\n",
       "jovix: Passwords must be 8\xE2\x80\x93" "256 characters.\n"},
      {{{"LANG", "zh_CN.UTF-8"}}, "jovix \xE2\x80\x94 IM 连接服务\n", "jovix: 密码需为 8\xE2\x80\x93" "256 个字符。\n"},
      {{{"LANGUAGE", "zh_TW:en"}, {"LANG", "en_US.UTF-8"}}, "jovix \xE2\x80\x94 IM 連線服務\n",
       "jovix: 密碼需為 8\xE2\x80\x93" "256 個字元。\n"},
      {{{"LANG", "zh_TW.UTF-8"}}, "jovix \xE2\x80\x94 IM 連線服務\n", "jovix: 密碼需為 8\xE2\x80\x93" "256 個字元。\n"},
      {{{"LC_ALL", "zh_HK.UTF-8"}}, "jovix \xE2\x80\x94 IM 連線服務\n", "jovix: 密碼需為 8\xE2\x80\x93" "256 個字元。\n"},
      {{{"LANGUAGE", "zh_Hant"}}, "jovix \xE2\x80\x94 IM 連線服務\n", "jovix: 密碼需為 8\xE2\x80\x93" "256 個字元。\n"},
      {{{"LANGUAGE", "zh_Hans"}, {"LANG", "zh_TW.UTF-8"}}, "jovix \xE2\x80\x94 IM 连接服务\n",
       "jovix: 密码需为 8\xE2\x80\x93" "256 个字符。\n"},
      // The first name that names a language decides, as for mirvane.
      {{{"LANGUAGE", "fr"}, {"LANG", "zh_TW.UTF-8"}}, "jovix \xE2\x80\x94 IM 連線服務\n",
       "jovix: 密碼需為 8\xE2\x80\x93" "256 個字元。\n"},
      {{{"LANGUAGE", "ja"}, {"LANG", "zh_CN.UTF-8"}}, "jovix \xE2\x80\x94 IM connector\n",
       "jovix: Passwords must be 8\xE2\x80\x93" "256 characters.\n"},
      {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, "jovix \xE2\x80\x94 IM 连接服务\n",
       "jovix: 密码需为 8\xE2\x80\x93" "256 个字符。\n"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "jovix \xE2\x80\x94 IM connector\n",
       "jovix: Passwords must be 8\xE2\x80\x93" "256 characters.\n"},
  };
  for (const Case& c : cases) {
    const std::string what = c.locale.empty() ? "no locale" : c.locale.begin()->second.value_or("");
    auto usage = run_jovix({}, c.locale, dir.path());
    EXPECT_TRUE(usage.err.starts_with(c.usage_start)) << what << ": " << usage.err;
    Env env = c.locale;
    env["JOVIX_DATABASE_URL"] = (dir.path() / "gw.db").string();
    // "short" has five characters against the minimum of eight, so each round ends in the same
    // refusal, and the same address and database can be used for the next locale.
    auto refused = platform::run_capture(admin_create("ops@example.com", env, dir.path()),
                                         "short\n", std::chrono::seconds(60));
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status.code, 1) << what;
    EXPECT_EQ(refused->err, c.refusal) << what;
  }
}

// `jovix app`: its errors, creation for a console user (the store prepared
// directly here), and the aligned list of the users' apps.
TEST(JovixAppCommand, CreatesAppsForConsoleUsersAndListsThem) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  // The environment with both the database and the key, for runs that create an app. Runs that
  // must do without a key get the database alone.
  const Env keyed = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "operator key"}};

  auto r = run_jovix({"app"}, keyed, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "jovix: app: expected create | list\n");
  EXPECT_FALSE(fs::exists(db));  // nothing opened without a sub-command
  r = run_jovix({"app", "frob"}, keyed, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "jovix: app: unknown command \"frob\"\n");
  EXPECT_TRUE(fs::exists(db));  // opened and migrated first

  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    // By id and by address ann sorts before zed, yet the list expected further down has zed's app
    // first, so it cannot come from sorting by either. The password hash is a dummy, as nobody
    // signs in here.
    for (auto [id, email, role] : {std::tuple{"usr_z", "zed@example.com", "admin"},
                                   std::tuple{"usr_a", "ann@example.com", "member"}}) {
      store::User u{id, email, "hash", role, 0, 0};
      ASSERT_TRUE((*st)->create_user({}, u).ok());
    }
    store::App ghost;
    ghost.id = "app_ghost";
    ghost.owner_id = "";  // like the sidecar's own app: no console user
    ghost.name = "local";
    ASSERT_TRUE((*st)->create_app({}, ghost).ok());
  }

  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    std::string err;
  };
  // Each row breaks one requirement of app create. The owner in the first has a double quote in
  // it, which the error text must show with a backslash before it, inside its own quotes.
  const std::vector<Case> refusals = {
      {"no such owner", {"app", "create", "--owner", "no\"body@example.com", "--name", "x"}, keyed,
       "jovix: --owner \"no\\\"body@example.com\": no such console user (create one with jovix "
       "admin create, or in the console)\n"},
      {"no key", {"app", "create", "--owner", "ann@example.com", "--name", "x"},
       {{"JOVIX_DATABASE_URL", db}}, "jovix: a secret key is required: set JOVIX_SECRET_KEY\n"},
      {"no name", {"app", "create", "--owner", "ann@example.com"}, keyed,
       "jovix: name is required\n"},
      {"bad webhook",
       {"app", "create", "--owner", "ann@example.com", "--name", "x", "--webhook", "ftp://h/x"},
       keyed, "jovix: webhook URL must be an http(s) URL\n"},
  };
  // A refusal leaves standard output empty, so a script that reads the id and key from there never
  // gets half a result.
  for (const Case& c : refusals) {
    r = run_jovix(c.args, c.env, dir.path());
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }

  // The groups are 1 the app id, 2 the name, 3 the owner, 4 the API key and 5 the webhook secret.
  // regex_match has to cover the entire output, so one more or one missing line fails. The 24 and
  // 48 hex digits hold 12 and 24 bytes.
  const std::regex made(
      "app:            (app_[0-9a-f]{24}) \\((.*), owner (.*)\\)\n"
      "api key:        (jovix_[0-9a-f]{48})\n"
      "webhook secret: (whsec_[0-9a-f]{48})\n\n"
      "The API key is shown once \xE2\x80\x94 store it now. The secret is also shown in the "
      "console.\n");
  struct Made {
    std::string id, key, secret;
  };
  // Creates an app and returns what the command printed about it. The groups in m point into
  // out.out, which ends with this call, so they are copied into strings. Output of another form is
  // reported and gives empty strings, since m then has no groups to read.
  auto make = [&](std::vector<std::string> args, const std::string& name,
                  const std::string& email) {
    auto out = run_jovix(args, keyed, dir.path());
    EXPECT_EQ(out.code, 0) << out.err;
    std::smatch m;
    if (!std::regex_match(out.out, m, made)) {
      ADD_FAILURE() << out.out;
      return Made{};
    }
    EXPECT_EQ(m[2], name);
    EXPECT_EQ(m[3], email);
    return Made{m[1], m[4], m[5]};
  };
  Made shop = make({"app", "create", "--owner", "zed@example.com", "--name", "Shop", "--webhook",
                    "https://hooks.example.com/z"},
                   "Shop", "zed@example.com");
  Made old = make({"app", "create", "--owner", " Ann@Example.COM ", "--name", "  Old "}, "Old",
                  "ann@example.com");
  // Uses the --option=value form for all three options. A webhook on a private address is accepted
  // when the app is made. The name is two Chinese characters, six bytes in UTF-8, which matters
  // for the column widths of the list.
  Made fresh = make({"app", "create", "--owner=ann@example.com", "--name=\xe6\x96\xb0\xe7\x9a\x84",
                     "--webhook=http://10.0.0.1/h"},
                    "\xe6\x96\xb0\xe7\x9a\x84", "ann@example.com");

  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok());
    auto box = secret::Box::make("operator key");
    ASSERT_TRUE(box.ok());
    // The command printed the key itself, while the store is asked by its hash: finding the app
    // this way proves that the printed key is the one that was stored.
    auto owner = (*st)->app_by_key_hash({}, secret::hash_key(shop.key));
    ASSERT_TRUE(owner.ok()) << owner.error().full();
    EXPECT_EQ(owner->app.id, shop.id);
    // The webhook secret is stored sealed, marked by its prefix, and a box made from the same
    // operator key opens it to exactly the value the command printed.
    EXPECT_TRUE(owner->app.webhook_secret.starts_with("enc:v1:"));
    EXPECT_EQ(*box->open(owner->app.webhook_secret), shop.secret);
    // The apps are made a millisecond or more apart for the newest-first order.
    auto a = (*st)->get_app({}, old.id), b = (*st)->get_app({}, fresh.id);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_LT(a->created_at, b->created_at);
    // Each app is in its owner's activity log, as one made in the console.
    for (auto [user, email, want] :
         {std::tuple{"usr_z", "zed@example.com", std::vector<std::string>{"Shop (" + shop.id + ")"}},
          std::tuple{"usr_a", "ann@example.com",
                     std::vector<std::string>{"\xe6\x96\xb0\xe7\x9a\x84 (" + fresh.id + ")",
                                              "Old (" + old.id + ")"}}}) {
      // The log comes newest first, so ann's later app stands before "Old". Each target is the
      // app's name followed by its id in round brackets. The limit of 10 is above the two entries
      // at most expected for a user, so an extra entry would show.
      auto log = (*st)->list_audit({}, user, 10);
      ASSERT_TRUE(log.ok());
      std::vector<std::string> targets;
      for (const auto& e : *log) {
        EXPECT_EQ(e.action, "app.created");
        EXPECT_EQ(e.actor_email, email);
        targets.push_back(e.target);
      }
      EXPECT_EQ(targets, want) << user;
    }
  }

  // This environment has no JOVIX_SECRET_KEY: listing has to work without one.
  r = run_jovix({"app", "list"}, {{"JOVIX_DATABASE_URL", db}}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  // Columns: ids 28 wide, names 4, e-mails 15, webhooks 27, each plus two.
  auto line = [](const std::string& id, const std::string& name, size_t name_pad,
                 const std::string& owner, const std::string& hook, size_t hook_pad,
                 const std::string& disabled) {
    // An id column of 30 is 28 plus two, and 17 is the 15 of an address plus two. The pads of the
    // name and webhook are passed in by the caller, because size() counts bytes while the program
    // counts characters: the two-character Chinese name is six bytes long but needs 4 blanks to
    // reach the width of 6 that "Shop" gets with 2.
    return id + std::string(30 - id.size(), ' ') + name + std::string(name_pad, ' ') + owner +
           std::string(17 - owner.size(), ' ') + hook + std::string(hook_pad, ' ') + disabled +
           "\n";
  };
  // The order is by owner first and by age second: zed's app is the oldest of the three and still
  // comes first, then ann's two with the newer one ahead. An app without a webhook leaves its cell
  // blank, 29 blanks being the whole column.
  const std::string want =
      line("ID", "NAME", 2, "OWNER", "WEBHOOK", 22, "DISABLED") +
      line(shop.id, "Shop", 2, "zed@example.com", "https://hooks.example.com/z", 2, "false") +
      line(fresh.id, "\xe6\x96\xb0\xe7\x9a\x84", 4, "ann@example.com", "http://10.0.0.1/h", 12,
           "false") +
      line(old.id, "Old", 3, "ann@example.com", "", 29, "false");
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.out.find("app_ghost"), std::string::npos);
}

// Runs the program on a pseudo terminal: waits for each prompt before it
// types the next line, then prints everything the terminal showed (JSON
// text) and, on its last line, the exit status.
const char* const kPyTerminal = R"PY(
import json, os, pty, sys
exe, lines = sys.argv[1], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(exe, [exe, 'admin', 'create', sys.argv[2]])
seen = b''
def read_more():
    global seen
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        return False
    seen += chunk
    return bool(chunk)
for prompt, line in zip([b'Password (8+ characters): ', b'Again: '], lines):
    while not seen.endswith(prompt):
        if not read_more():
            break
    os.write(fd, line.encode() + b'\n')
while read_more():
    pass
_, status = os.waitpid(pid, 0)
print(json.dumps(seen.decode('utf-8', 'replace')))
print(os.waitstatus_to_exitcode(status))
)PY";

// Creates an administrator through a real terminal device, since the prompts and the switched-off
// echo exist only there; with a pipe the command takes --password-stdin instead. A second run for
// the same address, with two different entries, must be refused.
TEST(JovixAdminCommand, PromptsOnATerminalWithoutEcho) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  // Runs the command under the Python driver and returns the terminal's text with the command's
  // own exit status. The status in r belongs to Python, which ends with 0 even when the command it
  // drove was refused.
  auto on_terminal = [&](const std::string& email, std::vector<std::string> lines) {
    platform::ProcessSetup p;
    p.argv = {"python3", "-c", kPyTerminal, JOVIX_EXE, email};
    p.argv.insert(p.argv.end(), lines.begin(), lines.end());
    p.env = clean_env({{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "operator key"}});
    p.cwd = dir.path();
    auto r = platform::run_capture(p, {}, std::chrono::seconds(120));
    EXPECT_TRUE(r.ok());
    // The -1 stays when the driver gave no readable result. No caller expects it, so its check of
    // the status fails.
    std::pair<std::string, int> shown{"", -1};
    if (!r.ok()) return shown;
    EXPECT_EQ(r->status.code, 0) << r->err;
    // The driver writes the terminal's text as JSON, which escapes the line breaks in it. So the
    // first line is always the whole text and the second the exit status.
    std::istringstream out(r->out);
    std::string text, code;
    std::getline(out, text);
    std::getline(out, code);
    auto j = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(j.is_string()) << r->out << r->err;
    if (j.is_string()) shown = {j.get<std::string>(), std::atoi(code.c_str())};
    return shown;
  };

  // Two matching entries: prompts on the terminal, nothing typed echoed.
  auto [made, made_code] = on_terminal("Ops@Example.com", {"tty secret 1", "tty secret 1"});
  EXPECT_EQ(made_code, 0) << made;
  EXPECT_NE(made.find("Password (8+ characters): "), std::string::npos) << made;
  EXPECT_NE(made.find("Again: "), std::string::npos) << made;
  EXPECT_NE(made.find("administrator ops@example.com created \xE2\x80\x94 sign in at /admin"),
            std::string::npos)
      << made;
  // Both typed lines begin with "tty secret", so one search covers the first entry and its
  // repetition. Had the terminal still echoed, they would stand in this text.
  EXPECT_EQ(made.find("tty secret"), std::string::npos) << "the password was echoed: " << made;
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    auto u = (*st)->user_by_email({}, "ops@example.com");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->role, "admin");
    // The hash is checked against the typed line without its newline, so what the terminal added
    // at the end of the line has not become part of the password.
    EXPECT_TRUE(console::verify_password("tty secret 1", u->password_hash));
    ASSERT_TRUE((*st)->close().ok());
  }

  // Entries that differ change nothing.
  auto [differ, differ_code] = on_terminal("ops@example.com", {"tty secret 2", "tty secret 3"});
  EXPECT_EQ(differ_code, 1);
  EXPECT_NE(differ.find("jovix: passwords don't match"), std::string::npos) << differ;
  EXPECT_EQ(differ.find("tty secret"), std::string::npos) << differ;
  auto st = store::Store::open({}, db);
  ASSERT_TRUE(st.ok()) << st.error().full();
  auto u = (*st)->user_by_email({}, "ops@example.com");
  ASSERT_TRUE(u.ok());
  // Had the refused run stored either of its entries, the first run's password would no longer
  // match.
  EXPECT_TRUE(console::verify_password("tty secret 1", u->password_hash));
}

// The permission bits of p alone, without the file type. The structure starts zeroed, so a missing
// path gives 0 and fails a comparison with 0700 or 0600 instead of returning leftover memory.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Follows one sidecar from start to stop: the files it makes, the handshake on its first output
// line, its answers to curl and to Python, and the end when its input closes. A second start in
// the same folder then shows what lasts between runs, which is the key, and what does not, the
// token.
TEST(JovixSidecar, HandshakeServesAndEndsWithItsInput) {
  mirvane::testing::TempDir dir;
  const fs::path key = dir.path() / "keys" / "jovix.key";
  // The blanks round the --db value belong to the test: the database has to appear at the trimmed
  // path. Neither the data folder nor the keys folder exists yet, so the sidecar has to make both.
  Sidecar s(dir.path(), {"--db", " " + (dir.path() / "data" / "gw.db").string() + " ",
                         "--secret-file", key.string()},
            {{"JOVIX_RUN_DELIVERY", "false"}});
  // The port was left to the system, so the handshake is the only place to learn it. The requests
  // below all use the address and token given there.
  auto h = parse_handshake(s.read_line());
  EXPECT_TRUE(std::regex_match(h.token, std::regex("jovix_local_[0-9a-f]{48}"))) << h.token;
  EXPECT_EQ(h.version, "0.1.0");
  EXPECT_GT(h.port, 0);
  EXPECT_EQ(h.addr, "127.0.0.1:" + std::to_string(h.port));
  // The database folder and the key file were made private.
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "gw.db"));
  EXPECT_EQ(mode_of(key), 0600u);
  std::string key_text;
  std::getline(std::ifstream(key), key_text);
  // The first line of the key file is 64 hex digits, the text form of 32 bytes. It is kept to be
  // compared after the second start.
  EXPECT_TRUE(std::regex_match(key_text, std::regex("[0-9a-f]{64}")));

  const std::string base = "http://" + h.addr;
  auto health = curl(base + "/healthz");
  EXPECT_EQ(health.status, 200);
  // The body is compared as text, so the order of the members, the missing blanks and the closing
  // newline are fixed as well. No account is connected yet, hence polling is 0.
  EXPECT_EQ(health.body,
            "{\"key\":\"ok\",\"ok\":true,\"polling\":0,\"store\":\"ok\",\"version\":\"0.1.0\"}\n");

  auto app = curl(base + "/v1/app", {"-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(app.status, 200);
  auto j = nlohmann::json::parse(app.body, nullptr, false);
  EXPECT_EQ(j["app"]["id"], "app_local");
  EXPECT_EQ(j["app"]["ownerId"], "local");
  EXPECT_EQ(j["app"]["name"], "local");
  EXPECT_EQ(j["app"]["disabled"], false);
  // An app without events has an empty object here. A missing member would read as null, which is
  // not equal to it.
  EXPECT_EQ(j["events"], nlohmann::json::object());

  std::string changed = h.token;
  // Swaps the last digit between 0 and 1, so the token keeps its form, length and alphabet, and
  // only its value is wrong.
  changed.back() = changed.back() == '0' ? '1' : '0';
  auto wrong = curl(base + "/v1/app", {"-H", "Authorization: Bearer " + changed});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body,
            "{\"error\":{\"code\":\"unauthorized\",\"message\":\"invalid API key\"}}\n");
  auto none = curl(base + "/v1/app");
  EXPECT_EQ(none.status, 401);
  // This request and the next carry the valid token, so their 405 and 404 are about the method and
  // the path and not about the key.
  auto put = curl(base + "/v1/app", {"-X", "PUT", "-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(put.status, 405);
  auto missing = curl(base + "/v1/nothing", {"-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(missing.status, 404);

  // Python's urllib: a declared body over the cap of a route is refused
  // without being read, and the error body is the JSON error form.
  const std::string py =
      "import json, sys, urllib.request, urllib.error\n"
      "base, token = sys.argv[1], sys.argv[2]\n"
      "with urllib.request.urlopen(base + '/healthz', timeout=60) as r:\n"
      "    h = json.loads(r.read())\n"
      "    assert r.headers['Content-Type'] == 'application/json', r.headers\n"
      "    assert h == {'key': 'ok', 'ok': True, 'polling': 0, 'store': 'ok', "
      "'version': '0.1.0'}, h\n"
      "req = urllib.request.Request(base + '/v1/app', headers={'Authorization': 'bearer ' + "
      "token})\n"
      "try:\n"
      "    urllib.request.urlopen(req, timeout=60)\n"
      "    raise SystemExit('lower-case scheme accepted')\n"
      "except urllib.error.HTTPError as e:\n"
      "    assert e.code == 401, e.code\n"
      "    err = json.loads(e.read())['error']\n"
      "    assert err == {'code': 'unauthorized', 'message': "
      "'Authorization: Bearer <jovix app key> required'}, err\n"
      "req = urllib.request.Request(base + '/v1/app', headers={'Authorization': 'Bearer ' + "
      "token})\n"
      "with urllib.request.urlopen(req, timeout=60) as r:\n"
      "    a = json.loads(r.read())\n"
      "    assert a['app']['id'] == 'app_local' and a['events'] == {}, a\n"
      "print('ok')\n";
  // The script checks its answers with Python assertions and prints ok only at the very end, so a
  // failed one shows as missing output, with its traceback in pr->err. Among other things it wants
  // the scheme word exact: "bearer" in lower case is answered like a missing header, with 401 and
  // a message that names the expected form.
  platform::ProcessSetup p;
  p.argv = {"python3", "-c", py, base, h.token};
  auto pr = platform::run_capture(p, {}, std::chrono::seconds(90));
  ASSERT_TRUE(pr.ok());
  EXPECT_EQ(pr->out, "ok\n") << pr->err;

  // Closing standard input ends the sidecar with status 0; nothing more
  // was written to standard output.
  s.close_stdin();
  EXPECT_EQ(s.rest_of_output(), "");
  EXPECT_EQ(s.wait_exit(), 0);
  // Log lines go to standard error, which leaves standard output to the handshake alone.
  EXPECT_NE(s.err().find("jovix: jovix sidecar ready addr=" + h.addr + " version=0.1.0"),
            std::string::npos)
      << s.err();
  EXPECT_NE(s.err().find("jovix: sidecar stdin closed, shutting down"), std::string::npos)
      << s.err();

  // A second start with the same key file keeps the key and makes a new token.
  Sidecar again(dir.path(), {"--db", (dir.path() / "data" / "gw.db").string(), "--secret-file",
                             key.string()});
  auto h2 = parse_handshake(again.read_line());
  EXPECT_NE(h2.token, h.token);
  std::string key_again;
  std::getline(std::ifstream(key), key_again);
  EXPECT_EQ(key_again, key_text);
  again.close_stdin();
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(JovixSidecar, WithoutTheStdinWatchOnlySignalsEndIt) {
  // Both signals have to lead to an orderly stop: status 0, not the death by signal that is their
  // default effect. Each gets a folder of its own, so nothing of the first run helps the second.
  for (int sig : {SIGTERM, SIGINT}) {
    mirvane::testing::TempDir dir;
    Sidecar s(dir.path(), {"--db", "gw.db", "--no-stdin-watch"}, {{"JOVIX_SECRET_KEY", "k"}});
    auto h = parse_handshake(s.read_line());
    // With the watch on, this close alone would end the run, as the handshake test shows. Here it
    // has to change nothing.
    s.close_stdin();
    // Still serving after its input closed.
    EXPECT_EQ(curl("http://" + h.addr + "/healthz").status, 200) << sig;
    EXPECT_TRUE(s.running()) << sig;
    platform::signal_process(s.pid(), sig);
    EXPECT_EQ(s.wait_exit(), 0) << sig;
    EXPECT_EQ(s.err().find("stdin closed"), std::string::npos) << s.err();
  }
}

// Binds to ::1 instead of only making a socket, because a system can support the address family
// and still have no IPv6 loopback address. Port 0 asks for any free port, and the socket is closed
// at once, so nothing stays taken.
bool ipv6_loopback_available() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

TEST(JovixSidecar, LoopbackAddressForms) {
  struct Case {
    std::string addr, host_part;
  };
  // The handshake names the numeric address that was bound, so localhost comes back as 127.0.0.1.
  // An address other than the usual one is kept as given, and the IPv6 form keeps its square
  // brackets, without which it could not be put in a URL before a port.
  std::vector<Case> cases = {{"localhost:0", "127.0.0.1:"}, {"127.0.0.2:0", "127.0.0.2:"}};
  if (ipv6_loopback_available()) cases.push_back({"[::1]:0", "[::1]:"});
  for (const auto& c : cases) {
    mirvane::testing::TempDir dir;
    Sidecar s(dir.path(), {"--db", "gw.db", "--addr", c.addr}, {{"JOVIX_SECRET_KEY", "k"}});
    auto h = parse_handshake(s.read_line());
    EXPECT_EQ(h.addr, c.host_part + std::to_string(h.port)) << c.addr;
    EXPECT_EQ(curl("http://" + h.addr + "/healthz").status, 200) << c.addr;
    s.close_stdin();
    EXPECT_EQ(s.wait_exit(), 0) << c.addr;
  }
}

TEST(JovixSidecar, BusyAddressFailsWithoutHandshake) {
  mirvane::testing::TempDir dir;
  // Holds the port during the whole run below. Closing it sooner would let the sidecar bind the
  // address and run on instead of failing.
  const mirvane::testing::TcpListener taken = mirvane::testing::listen_on_loopback();
  ASSERT_GE(taken.fd, 0);
  const std::string addr = "127.0.0.1:" + std::to_string(taken.port);
  auto r = run_jovix({"sidecar", "--db", "gw.db", "--addr", addr}, {{"JOVIX_SECRET_KEY", "k"}},
                     dir.path());
  ::close(taken.fd);
  EXPECT_EQ(r.code, 1);
  // Whoever waits for the handshake has to see the output end without a line. A handshake with an
  // address that was never bound would send it to the program that holds the port.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("jovix: listen " + addr + ": "), std::string::npos) << r.err;
}

// The reader of the handshake may be gone before it is written. The sidecar then has nobody to
// serve, so it has to stop by itself, with status 0 and without calling itself ready.
TEST(JovixSidecar, AFailedHandshakeWriteStopsInOrder) {
  mirvane::testing::TempDir dir;
  platform::ProcessSetup setup;
  // Standard output on a device that refuses every write; standard input
  // stays open, so only the failed write can end the run.
  setup.argv = {"sh", "-c", "exec \"$0\" sidecar --db gw.db >/dev/full", JOVIX_EXE};
  setup.env = clean_env({{"JOVIX_SECRET_KEY", "k"}});
  setup.cwd = dir.path();
  // exec puts the sidecar in the place of the shell, so c->pid is the sidecar itself and its
  // status is read directly. Its standard input is a pipe that this test keeps open until the run
  // is over.
  auto c = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::null,
                                         platform::StdioMode::pipe});
  ASSERT_TRUE(c.ok());
  std::optional<int> code;
  // Asks again and again without blocking, so a sidecar that runs on does not hang the test.
  // try_reap gives an empty value while the process lives; once it gives a status the process is
  // collected and must not be waited for again.
  mirvane::testing::eventually([&] {
    auto st = platform::try_reap(c->pid);
    if (!st.ok() || !st->has_value()) return false;
    code = (*st)->code;
    return true;
  });
  // Still running after the wait: it is killed and collected here, so no process is left behind.
  if (!code) {
    platform::signal_process(c->pid, SIGKILL);
    (void)platform::wait_child(c->pid);
  }
  ::close(c->stdin_fd);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(c->stderr_fd, buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  ::close(c->stderr_fd);
  // The optional is compared as a whole: if the process had to be killed it is empty, which is not
  // equal to 0, so the test fails without a separate check.
  EXPECT_EQ(code, 0) << err;
  // The ready line must not be logged when the handshake could not be written.
  EXPECT_EQ(err.find("jovix sidecar ready"), std::string::npos) << err;
}

// A Telegram account of the sidecar's app in `st`, with the id `id`, the
// bot id `external_id` and the stored credentials `credentials`.
store::Account sidecar_account(store::Store& st, std::string id, std::string external_id, std::string credentials) {
  store::Account a;
  a.id = std::move(id);
  a.app_id = "app_local";
  a.owner = "me";
  a.channel = "telegram";
  a.external_id = std::move(external_id);
  a.credentials = std::move(credentials);
  // EXPECT is needed here: GoogleTest's ASSERT macros return without a value, so they work only in
  // functions that return void. After a failure the account is still returned and the caller goes
  // on.
  EXPECT_TRUE(st.upsert_account({}, a).ok());
  return a;
}

// Prepares the store as a killed sidecar would leave it, with a lease and a claim that have an
// hour to run, then starts a sidecar and checks that both can be taken at once. Waiting for them
// to lapse would take longer than the test allows, so only a release at start can make it pass.
TEST(JovixSidecar, StartReleasesLeasesAndEventClaims) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  std::stop_token ctx;
  std::string account_id;
  {
    auto st = store::Store::open(ctx, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    // Makes the sidecar's own app ahead of its first start, so that the account and the event can
    // name app_local.
    ASSERT_TRUE(cmd::ensure_sidecar_app(ctx, **st).ok());
    account_id = sidecar_account(**st, "acc_000000000000000000000001", "42", "{}").id;
    // A killed run's lease and stream claim, both an hour from running out.
    // The lease names another holder, so that only its release lets this
    // run's account runner take the account.
    ASSERT_TRUE(*(*st)->acquire_lease(ctx, account_id, "sidecar-killed", 3600000));
    store::Event e;
    e.id = "evt_000000000000000000000001";
    e.app_id = "app_local";
    e.type = "message.received";
    e.seq_key = account_id + ":7";
    e.payload = "{}";
    ASSERT_TRUE(*(*st)->add_event(ctx, e));
    // The claim runs until 3,600,000 ms from now, one hour. That exactly one event comes back
    // shows that it was pending and is now held by sse_old.
    auto claimed = (*st)->claim_app_events(ctx, "app_local", "sse_old", store::system_now() + 3600000, 10);
    ASSERT_TRUE(claimed.ok());
    ASSERT_EQ(claimed->size(), 1u);
    // No account is free while the lease stands. Without this check the test could pass with a
    // lease that never held anything.
    auto free = (*st)->free_accounts(ctx, 10);
    ASSERT_TRUE(free.ok());
    ASSERT_TRUE(free->empty());
    ASSERT_TRUE((*st)->close().ok());
  }
  Sidecar s(dir.path(), {"--db", db}, {{"JOVIX_SECRET_KEY", "k"}});
  // The handshake's content is not needed. Reading it holds the test back until the sidecar has
  // started, so the store is looked at only after that.
  parse_handshake(s.read_line());
  {
    auto st = store::Store::open(ctx, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    // Released at start, the lease is taken by this run's runner at once.
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      // The old lease named sidecar-killed, so a row that names sidecar and ends in the future can
      // only be a new one. It is polled for because the account runner takes the lease in its own
      // time after the handshake.
      auto rows = (*st)->query(ctx, "SELECT holder, expires_at FROM leases WHERE account_id = ?",
                               {account_id});
      return rows.ok() && rows->size() == 1 && rows->text(0, 0) == "sidecar" &&
             rows->integer(0, 1) > store::system_now();
    }));
    // A claim by another name gets the event only when the old claim is gone; had it stayed, the
    // result would be empty for the rest of its hour.
    auto claimed = (*st)->claim_app_events(ctx, "app_local", "sse_new", store::system_now() + 60000, 10);
    ASSERT_TRUE(claimed.ok());
    EXPECT_EQ(claimed->size(), 1u);
    ASSERT_TRUE((*st)->close().ok());
  }
  s.close_stdin();
  EXPECT_EQ(s.wait_exit(), 0);
}

// Clients that never finish a request must not keep the sidecar alive. If its stop waited for
// every open connection to complete, the program would hang after its parent had closed the input.
TEST(JovixSidecar, EndsWithItsInputWhileAConnectionWaits) {
  mirvane::testing::TempDir dir;
  Sidecar s(dir.path(), {"--db", "gw.db"}, {{"JOVIX_SECRET_KEY", "k"}});
  auto h = parse_handshake(s.read_line());
  // One connection half-way through its headers, one that sent nothing.
  int fds[2];
  for (int& fd : fds) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(h.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  // The empty line that ends the headers is left out, so the server is still waiting for the rest
  // of this request when the stop begins.
  const std::string partial = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(::write(fds[0], partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  // Both connections stay open on this side until the exit has been seen, so the sidecar cannot
  // count on the clients to hang up.
  s.close_stdin();
  EXPECT_EQ(s.wait_exit(), 0);
  for (int fd : fds) ::close(fd);
}

TEST(JovixSidecar, PollsItsAccountsIntoQueuedEvents) {
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  // A Telegram token begins with the bot's id, so 555001 is used again as the account's external
  // id.
  const std::string token = "555001:AAsidecar";
  std::stop_token ctx;
  std::string account_id;
  {
    auto st = store::Store::open(ctx, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    ASSERT_TRUE(cmd::ensure_sidecar_app(ctx, **st).ok());
    auto box = secret::Box::make("k");
    ASSERT_TRUE(box.ok());
    // The credentials are sealed with the key "k", the same the sidecar is started with below.
    // With any other key the runner could not open them and would have no token to poll with.
    account_id = sidecar_account(**st, "acc_000000000000000000000002", "555001",
                                 box->seal(nlohmann::json{{"botToken", token}}.dump()))
                     .id;
    ASSERT_TRUE((*st)->close().ok());
  }
  tg.control("message", {{"token", token}, {"chat_id", 42}, {"text", "first"}});
  tg.control("message", {{"token", token}, {"chat_id", 42}, {"text", "second"}});
  Sidecar s(dir.path(), {"--db", db},
            {{"JOVIX_SECRET_KEY", "k"}, {"JOVIX_TELEGRAM_BASE_URL", tg.base()}});
  const Handshake h = parse_handshake(s.read_line());
  // The health route counts the polled account.
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    auto r = curl("http://127.0.0.1:" + std::to_string(h.port) + "/healthz");
    return r.status == 200 && r.body.find("\"polling\":1") != std::string::npos;
  })) << s.err();
  std::vector<std::string> texts;
  // The helper makes its assertions inside itself, where a fatal one returns only from the helper.
  // This macro ends the test as well, so that texts is not compared half filled.
  ASSERT_NO_FATAL_FAILURE(wait_for_received_texts(db, 2, texts)) << s.err();
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"})) << s.err();
  s.close_stdin();
  EXPECT_EQ(s.wait_exit(), 0);
  // The bot token shows in no log line.
  EXPECT_EQ(s.err().find(token), std::string::npos);
}

// A webhook receiver in Python on 127.0.0.1: prints its port, checks each
// POST's signature with its own HMAC of the secret given as argument, and
// appends "<event id> <signature ok>" to the file given second.
const std::string kPythonReceiver = webhook_receiver(R"PY(
secret, log = sys.argv[1].encode(), sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        with open(log, 'a') as f:
            f.write('%s %s\n' % (self.headers['X-Jovix-Event-Id'], signed_ok(secret, self.headers, body)))
        answer(self)
)PY");

// The whole file as text. A file that does not exist yet reads as an empty string, so callers can
// poll for a receiver's first line without checking for the file.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JovixServe, RefusesToStartWithoutASecretKey) {
  mirvane::testing::TempDir dir;
  auto r = run_jovix({"serve"}, {{"JOVIX_DATABASE_URL", (dir.path() / "gw.db").string()},
                                 {"JOVIX_ADDR", "127.0.0.1:0"}},
                     dir.path());
  EXPECT_EQ(r.code, 1);
  // serve takes its key from a file or from the environment, so the message names both ways. app
  // create, which has no --secret-file, names the variable alone.
  EXPECT_EQ(r.err, "jovix: a secret key is required: give --secret-file or set JOVIX_SECRET_KEY\n");
}

// A mistyped key file makes a new key, which cannot open what the database
// holds: `serve` and the sidecar refuse to start, naming where the key came
// from, also on a database written before it kept its key check.
TEST(JovixServe, RefusesAKeyThatCannotOpenTheStore) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  const Env right = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "the right key"}};
  auto admin = platform::run_capture(admin_create("ops@example.com", right, dir.path()),
                                     "ops password\n", std::chrono::seconds(60));
  ASSERT_TRUE(admin.ok());
  ASSERT_EQ(admin->status.code, 0) << admin->err;
  // Leaves an app with a webhook secret sealed by the right key in the database, so there is
  // something a wrong key fails to open even when the stored key check is missing.
  auto made = run_jovix({"app", "create", "--owner", "ops@example.com", "--name", "shop"}, right,
                        dir.path());
  ASSERT_EQ(made.code, 0) << made.err;

  const fs::path typo = dir.path() / "kee";
  const Env served = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_ADDR", "127.0.0.1:0"}};
  auto r = run_jovix({"serve", "--secret-file", typo.string()}, served, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("jovix: the secret key from the secret file " + typo.string() +
                       " cannot open the secrets this database holds"),
            std::string::npos)
      << r.err;
  // The refusal has to come before the server listens, so no client can reach a serve that holds
  // the wrong key.
  EXPECT_EQ(r.err.find("jovix listening"), std::string::npos) << r.err;

  // A database from before the check: its sealed webhook secret tells.
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    ASSERT_TRUE((*st)->exec({}, "DELETE FROM settings").ok());
    ASSERT_TRUE((*st)->close().ok());
  }
  Env wrong = served;
  wrong["JOVIX_SECRET_KEY"] = "a wrong key";
  r = run_jovix({"serve"}, wrong, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the secret key from JOVIX_SECRET_KEY cannot open"), std::string::npos)
      << r.err;
  // Creating an app is refused as well. It would otherwise seal the new webhook secret with a
  // second key, and the database would then hold secrets that no single key opens.
  r = run_jovix({"app", "create", "--owner", "ops@example.com", "--name", "two"}, wrong,
                dir.path());
  EXPECT_EQ(r.code, 1) << r.out;

  // The sidecar: its first start keeps the check, a start with another key
  // is refused before the handshake.
  const std::string side_db = (dir.path() / "side.db").string();
  {
    Sidecar first(dir.path(), {"--db", side_db, "--secret-file", (dir.path() / "k1").string()},
                  {{"JOVIX_RUN_DELIVERY", "false"}});
    // A token here proves that the first start went through, so the refusal that follows is due to
    // the other key file and not to the folder or the options.
    ASSERT_FALSE(parse_handshake(first.read_line()).token.empty()) << first.err();
  }
  r = run_jovix({"sidecar", "--db", side_db, "--secret-file", (dir.path() / "k2").string()}, {},
                dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the secret key from the secret file " + (dir.path() / "k2").string() +
                       " cannot open"),
            std::string::npos)
      << r.err;
  // No handshake was written, so the parent process is not led to believe that a sidecar is
  // running.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// With its pollers on, `serve` polls the accounts of its apps: a Telegram
// bot connected through the API (with the key of an app made by `jovix app
// create`) has its messages queued as events in order, and the health route
// counts the polled account.
TEST(JovixServe, PollsTheAccountsOfItsApps) {
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  const std::string token = bot_token(555002);
  const Env env = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "serve key"}};
  auto admin = platform::run_capture(admin_create("ops@example.com", env, dir.path()),
                                     "ops password\n", std::chrono::seconds(60));
  ASSERT_TRUE(admin.ok());
  ASSERT_EQ(admin->status.code, 0) << admin->err;
  auto made = run_jovix({"app", "create", "--owner", "ops@example.com", "--name", "pulled"}, env,
                        dir.path());
  ASSERT_EQ(made.code, 0) << made.err;
  std::smatch key;
  // This output is the only place the API key is ever shown, so the test has to take it from here.
  // The blanks that align the labels vary in number, hence the " +".
  ASSERT_TRUE(std::regex_search(made.out, key, std::regex("api key: +(jovix_\\S+)"))) << made.out;
  const std::string app_key = key[1];

  // The process fixture runs serve as well as the sidecar; its last argument names the role.
  // JOVIX_RUN_POLLERS is not set, so pollers=true in the line awaited below also shows the
  // default.
  Sidecar serve(dir.path(), {},
                {{"JOVIX_DATABASE_URL", db},
                 {"JOVIX_SECRET_KEY", "serve key"},
                 {"JOVIX_ADDR", "127.0.0.1:0"},
                 {"JOVIX_POD_ID", "pod-poll"},
                 {"JOVIX_RUN_DELIVERY", "false"},
                 {"JOVIX_TELEGRAM_BASE_URL", tg.base()}},
                "serve");
  // The listening line repeats the settings the server runs with, so this match proves that the
  // pod id and the switched-off delivery were read from the environment, besides giving the port.
  const std::regex listening("jovix: jovix listening addr=127\\.0\\.0\\.1:([0-9]+) pod=pod-poll "
                             "version=0\\.1\\.0 pollers=true delivery=false");
  const auto m = serve.wait_for_log(listening);
  ASSERT_FALSE(m.empty()) << serve.err();
  const std::string base = "http://127.0.0.1:" + m[1];
  // The account is connected while serve runs, so the pollers have to notice a new account by
  // themselves, unlike in the sidecar test, where it was in the store before the start.
  auto connected = curl(base + "/v1/accounts/telegram",
                        {"-H", "Authorization: Bearer " + app_key, "-H",
                         "Content-Type: application/json", "--data-binary",
                         nlohmann::json{{"owner", "me"}, {"botToken", token}}.dump()});
  ASSERT_EQ(connected.status, 200) << connected.body << serve.err();
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    auto r = curl(base + "/healthz");
    return r.status == 200 && r.body.find("\"polling\":1") != std::string::npos;
  })) << serve.err();
  ASSERT_TRUE(tg.wait_polling("getUpdates")) << serve.err();
  tg.control("message", {{"token", token}, {"chat_id", 7}, {"text", "one"}});
  tg.control("message", {{"token", token}, {"chat_id", 7}, {"text", "two"}});
  std::vector<std::string> texts;
  ASSERT_NO_FATAL_FAILURE(wait_for_received_texts(db, 2, texts)) << serve.err();
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"})) << serve.err();
  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  EXPECT_EQ(serve.err().find(token), std::string::npos);
}

// Starts serve on a store that already holds an app with a webhook and one pending event. The
// event has to arrive at a receiver that checks the signature on its own, while the same server
// answers the API, redirects its root and logs its notices about the setup.
TEST(JovixServe, ServesTheApiRedirectsTheRootAndDeliversSignedWebhooks) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  const std::string hook_secret = secret::new_webhook_secret();
  const fs::path received = dir.path() / "received";

  // The receiver starts first, because the system chooses its port and the app's webhook URL below
  // has to contain it.
  PythonChild rx(kPythonReceiver, {hook_secret, received.string()}, dir.path());
  const std::string port = rx.port();
  ASSERT_FALSE(port.empty());

  store::Event event;
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    auto box = secret::Box::make("serve key");
    ASSERT_TRUE(box.ok());
    store::App app;
    app.id = secret::id("app_");
    app.owner_id = "usr_1";
    app.name = "hooked";
    app.webhook_url = "http://127.0.0.1:" + port + "/hook";
    // The store gets the secret sealed, while the receiver was given it in plain text. The
    // signatures agree only if serve opens the stored form to the same secret.
    app.webhook_secret = box->seal(hook_secret);
    ASSERT_TRUE((*st)->create_app({}, app).ok());
    event.id = secret::id("evt_");
    event.app_id = app.id;
    event.type = "message.received";
    event.seq_key = "acc_1:chat";
    event.payload = R"({"id":")" + event.id + R"(","type":"message.received"})";
    ASSERT_TRUE((*st)->add_event({}, event).ok());
  }

  // The receiver is on a loopback address, hence JOVIX_WEBHOOK_ALLOW_PRIVATE. Pollers are off, as
  // this test has no accounts to poll.
  Sidecar serve(dir.path(), {},
                {{"JOVIX_DATABASE_URL", db},
                 {"JOVIX_SECRET_KEY", "serve key"},
                 {"JOVIX_ADDR", "127.0.0.1:0"},
                 {"JOVIX_POD_ID", "pod-test"},
                 {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "true"},
                 {"JOVIX_RUN_POLLERS", "false"}},
                "serve");
  const std::regex listening("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+) pod=pod-test "
                             "version=0\\.1\\.0 pollers=false delivery=true");
  const auto m = serve.wait_for_log(listening);
  ASSERT_FALSE(m.empty()) << serve.err();
  // The log is read once, after the listening line has come. The notices looked for below
  // therefore have to be written before the server reports that it listens.
  const std::string err = serve.err();
  const std::string base = "http://" + m[1];
  EXPECT_NE(err.find("using SQLite \xE2\x80\x94 run a single pod"), std::string::npos) << err;
  EXPECT_NE(err.find("JOVIX_PUBLIC_URL is not set"), std::string::npos) << err;
  EXPECT_NE(err.find("no console administrator yet \xE2\x80\x94 create one with: jovix admin create"),
            std::string::npos)
      << err;
  // The key was given in the environment, so a notice that it is missing would be wrong.
  EXPECT_EQ(err.find("JOVIX_SECRET_KEY is not set"), std::string::npos) << err;

  auto health = curl(base + "/healthz");
  EXPECT_EQ(health.status, 200) << health.body;
  // With "-D -" curl writes the response headers to standard output, so they arrive in root.body,
  // where the Location line is looked for.
  auto root = curl(base + "/", {"-D", "-"});
  EXPECT_EQ(root.status, 302);
  EXPECT_NE(root.body.find("Location: /admin\r\n"), std::string::npos) << root.body;
  EXPECT_EQ(curl(base + "/x").status, 404);
  EXPECT_EQ(curl(base + "/v1/app").status, 401);

  // The file has to hold exactly one line, with the event's id and the True that Python prints
  // when its own HMAC of the body matches.
  EXPECT_TRUE(mirvane::testing::eventually(
      [&] { return read_text(received) == event.id + " True\n"; }))
      << read_text(received);

  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  auto st = store::Store::open({}, db);
  ASSERT_TRUE(st.ok());
  auto stats = (*st)->event_stats({}, event.app_id);
  ASSERT_TRUE(stats.ok());
  // Counted after serve has ended, so the event must have been marked as delivered in the database
  // by then; a mark kept only in memory would be lost.
  EXPECT_EQ((*stats)["delivered"], 1);
}

// The receiver for pods: a chat's request arriving while another of that
// chat is open counts as an overlap; the first request of the event whose
// id is given third is held for five seconds (its pod is killed meanwhile).
// Each request appends "<event id> <signature ok> <overlap>".
const std::string kPodReceiver = webhook_receiver(R"PY(
secret, log, hold = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
lock, open_chats, held = threading.Lock(), set(), set()
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        eid, chat = self.headers['X-Jovix-Event-Id'], json.loads(body)['chat']
        with lock:
            overlap = chat in open_chats
            open_chats.add(chat)
            with open(log, 'a') as f:
                f.write('%s %s %s\n' % (eid, signed_ok(secret, self.headers, body), overlap))
            wait = eid == hold and eid not in held
            held.add(eid)
        time.sleep(5 if wait else 0.01)
        with lock:
            open_chats.discard(chat)
        answer(self)
)PY");

// Pods sharing one PostgreSQL database (a schema of their own on the server
// JOVIX_TEST_DATABASE_URL names; skipped without it): a pod killed while it delivers leaves its claim,
// which another pod takes once it has lapsed; no event or chat is ever sent
// by two pods at once, every event arrives, signed.
TEST(JovixServePods, ShareTheOutboxAndTakeOverAKilledPodsClaims) {
  const auto pg = store::testing::test_postgres_url();
  if (!pg) GTEST_SKIP() << store::testing::kNoTestDatabase;
  const std::string& url = *pg;
  mirvane::testing::TempDir dir;
  const std::string hook_secret = secret::new_webhook_secret();
  const fs::path received = dir.path() / "received";
  auto box = secret::Box::make("pod key");
  ASSERT_TRUE(box.ok());

  auto opened = store::Store::open({}, url);
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  std::unique_ptr<store::Store> st = std::move(*opened);
  // The database is not a fresh one like the temporary files of the other tests, so every table is
  // emptied first. Events, claims or apps left by an earlier run would otherwise be picked up by
  // the pods and spoil the counts at the end.
  for (const char* t : {"users", "sessions", "login_limits", "settings", "audit", "apps",
                        "api_keys", "accounts", "leases", "pods", "chats", "events", "media",
                        "login_sessions", "links"}) {
    ASSERT_TRUE(st->exec({}, std::string("DELETE FROM ") + t).ok()) << t;
  }
  store::App app;
  app.id = secret::id("app_");
  app.owner_id = "usr_1";
  app.name = "pods";
  app.webhook_secret = box->seal(hook_secret);
  ASSERT_TRUE(st->create_app({}, app).ok());
  // The chat is used twice: as the sequence key, by which deliveries are kept in order, and inside
  // the payload, where the receiver reads it to notice two open requests of one chat.
  auto add = [&](const std::string& chat) {
    store::Event e;
    e.id = secret::id("evt_");
    e.app_id = app.id;
    e.type = "message.received";
    e.seq_key = chat;
    e.payload = R"({"chat":")" + chat + R"(","id":")" + e.id + R"("})";
    EXPECT_TRUE(st->add_event({}, e).ok());
    return e.id;
  };
  // This event has to exist before the receiver does, as its id is one of the receiver's
  // arguments. The webhook URL needs the receiver's port in turn, so the app is made without it
  // and updated afterwards. No pod runs yet, so nothing can be sent in between.
  const std::string first = add("chat-0");

  PythonChild rx(kPodReceiver, {hook_secret, received.string(), first}, dir.path());
  const std::string port = rx.port();
  ASSERT_FALSE(port.empty());
  app.webhook_url = "http://127.0.0.1:" + port + "/hook";
  ASSERT_TRUE(st->update_app({}, app).ok());

  // All pods share the database and the key and differ in their pod id. Port 0 lets several of
  // them run on one machine.
  auto pod_env = [&](const std::string& pod) {
    return Env{{"JOVIX_DATABASE_URL", url},     {"JOVIX_SECRET_KEY", "pod key"},
               {"JOVIX_ADDR", "127.0.0.1:0"},   {"JOVIX_POD_ID", pod},
               {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "true"}, {"JOVIX_RUN_POLLERS", "false"}};
  };
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(read_text(received));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  {
    Sidecar doomed(dir.path(), {}, pod_env("pod-doomed"), "serve");
    // The receiver writes its line as soon as a request arrives, before it holds the answer back
    // for five seconds. So the first line means that the pod is in the middle of the delivery,
    // with its claim taken and no answer yet.
    ASSERT_TRUE(mirvane::testing::eventually([&] { return !lines().empty(); }))
        << doomed.err();
    // SIGKILL leaves the pod no chance to give its claim back, so another pod has to wait until
    // the claim runs out.
    platform::signal_process(doomed.pid(), SIGKILL);
    doomed.wait_exit();
  }
  std::set<std::string> ids = {first};
  // Thirty events over five chats, six for each. Those of chat-0 queue up behind the held event
  // and must not overtake it or overlap with it. With the first one there are 31 events.
  for (int i = 0; i < 30; ++i) ids.insert(add("chat-" + std::to_string(i % 5)));
  Sidecar a(dir.path(), {}, pod_env("pod-a"), "serve");
  Sidecar b(dir.path(), {}, pod_env("pod-b"), "serve");

  // The killed pod's claim lapses after its 10 s exchange limit and 30 s.
  EXPECT_TRUE(mirvane::testing::eventually(
      [&] {
        auto stats = st->event_stats({}, app.id);
        // All 31 events have to be marked as delivered. The limit of 180 seconds leaves plenty of
        // room for the 40 seconds the lost claim may take.
        return stats.ok() && (*stats)["delivered"] == 31;
      },
      std::chrono::seconds(180)))
      << a.err() << b.err();
  std::multiset<std::string> seen;
  for (const std::string& l : lines()) {
    std::istringstream f(l);
    std::string id, sig_ok, overlap;
    f >> id >> sig_ok >> overlap;
    seen.insert(id);
    EXPECT_EQ(sig_ok, "True") << l;
    // False is expected even where the first event is sent again: the receiver frees chat-0 after
    // its five seconds, long before the killed pod's claim runs out.
    EXPECT_EQ(overlap, "False") << l;
  }
  EXPECT_EQ(seen.count(first), 2u);  // once to the killed pod, once after its claim lapsed
  // 31 events and one repetition make 32 requests. Together with the count of two for the first
  // event, this shows that no other event was sent twice.
  EXPECT_EQ(seen.size(), 32u);
  // Without the repetition, the events received are exactly those queued: none is missing and none
  // is foreign.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), ids);
  for (Sidecar* pod : {&a, &b}) {
    platform::signal_process(pod->pid(), SIGTERM);
    EXPECT_EQ(pod->wait_exit(), 0) << pod->err();
  }
}

// ---- The /v1 routes of a running sidecar, with the Telegram stand-in -----


TEST_P(SidecarRoutes, ConnectStreamAckAndReply) {
  if (IsSkipped()) return;
  Handshake h;
  auto s = start_sidecar(h);
  const std::string bot = bot_token(5001);
  auto r = python(
      "acc = connect(sys.argv[3])\n"
      "s = open_stream()\n"
      "b = next_event(s)\n"
      "ev = json.loads(b['data'])\n"
      "assert b['event'] == 'account.connected' and b['id'] == ev['id'], b\n"
      "assert ev['account'] == {'id': acc['id'], 'channel': 'telegram', 'externalId': '5001',"
      " 'owner': 'user:1'}, ev\n"
      "assert post('/v1/events/' + b['id'] + '/ack') == {'ok': True}\n"
      // A message the bot receives on the stand-in comes down the stream.
      "ctl = urllib.request.Request(sys.argv[4] + '/_control/message', data=json.dumps({"
      "'token': sys.argv[3], 'chat_id': 4242, 'message_id': 77, 'text': 'hi <gateway>'}).encode(),"
      " headers={'Content-Type': 'application/json'})\n"
      "urllib.request.urlopen(ctl, timeout=60).read()\n"
      "b = next_event(s)\n"
      "ev = json.loads(b['data'])\n"
      "assert b['event'] == 'message.received' and b['id'] == ev['id'], b\n"
      "assert ev['account']['id'] == acc['id'], ev\n"
      "m = ev['message']\n"
      "assert (m['id'], m['chatId'], m['chatType'], m['text']) =="
      " ('77', '4242', 'dm', 'hi <gateway>'), m\n"
      "assert m['sender']['id'] == '4242' and m['sender']['name'] == 'Ada', m\n"
      "assert '\\\\u003cgateway\\\\u003e' in b['data'], b\n"
      "assert post('/v1/events/' + b['id'] + '/ack') == {'ok': True}\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': m['chatId'],"
      " 'text': 'hello **there**<|split|>again'})\n"
      "assert r == {'ok': True, 'sent': 2}, r\n"
      "print('ok')\n",
      h, {bot, tg.base()});
  EXPECT_EQ(r.out, "ok\n") << r.err << s->err();
  auto sent = tg.calls("sendMessage", bot, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["args"]["chat_id"], "4242");
  // The Markdown stars of the reply have become HTML bold on the way to Telegram, and the mark
  // between the two parts is gone from both.
  EXPECT_EQ(sent[0]["args"]["text"], "hello <b>there</b>");
  EXPECT_EQ(sent[1]["args"]["text"], "again");

  // curl sees the same account, and the event is no longer pending.
  auto listed = curl("http://" + h.addr + "/v1/accounts", {"-H", "Authorization: Bearer " + h.token});
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(nlohmann::json::parse(listed.body)["accounts"].size(), 1u);
  auto app = curl("http://" + h.addr + "/v1/app", {"-H", "Authorization: Bearer " + h.token});
  // The two events are account.connected and message.received. An acknowledgement on the stream
  // puts them in the same state, delivered, as a webhook that was answered, and no pending ones
  // are left to be listed.
  EXPECT_EQ(nlohmann::json::parse(app.body)["events"], nlohmann::json({{"delivered", 2}}));
  s->close_stdin();
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_P(SidecarRoutes, KilledMidStreamLosesNothingAndResendsNothingAcked) {
  if (IsSkipped()) return;
  Handshake h;
  auto s = start_sidecar(h);
  // Three bots: three account events of different sequence keys. The
  // reader acknowledges the first, reports, and keeps the stream open.
  platform::ProcessSetup p;
  // The reader prints the three ids only after its acknowledgement has been answered. So once that
  // line is here, the kill below cannot overtake the acknowledgement. The loop at the end keeps
  // the stream open, so the two other events are still out on it when the sidecar dies.
  p.argv = {"python3", "-c",
            std::string(kPyApi) +
                "for bot in sys.argv[3:]:\n"
                "    connect(bot)\n"
                "s = open_stream()\n"
                "ids = [next_event(s)['id'] for _ in range(3)]\n"
                "assert post('/v1/events/' + ids[0] + '/ack') == {'ok': True}\n"
                "print(json.dumps(ids), flush=True)\n"
                "try:\n"
                "    while s.readline():\n"
                "        pass\n"
                "except Exception:\n"
                "    pass\n",
            "http://" + h.addr, h.token, bot_token(6001), bot_token(6002), bot_token(6003)};
  auto reader = platform::spawn_piped(p);
  ASSERT_TRUE(reader.ok());
  // Read byte by byte up to the newline: the reader keeps its output open, so reading to the end
  // would block until the sidecar is killed, which happens only after this line.
  std::string line;
  char c;
  while (::read(reader->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  auto first = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(first.is_array() && first.size() == 3) << line << s->err();

  // A killed sidecar cannot release what its stream had claimed, so the restart has to do that for
  // the two events still open.
  ASSERT_TRUE(platform::signal_process(s->pid(), SIGKILL));
  (void)s->wait_exit();
  (void)platform::wait_child(reader->pid);
  for (int fd : {reader->stdin_fd, reader->stdout_fd, reader->stderr_fd})
    if (fd >= 0) ::close(fd);

  // After the restart the two unacknowledged events come at once, in their
  // order, ahead of a new one; the acknowledged one never comes again.
  Handshake h2;
  auto again = start_sidecar(h2);
  // A fourth bot is connected and its event marks the end of the old ones. Reading up to it shows
  // what is sent again without having to wait for a silence to prove that nothing more comes;
  // ids[:-1] then drops the marker itself.
  auto r = python(
      "marker = connect(sys.argv[3])['id']\n"
      "s = open_stream()\n"
      "ids = []\n"
      "while True:\n"
      "    b = next_event(s)\n"
      "    ids.append(b['id'])\n"
      "    if json.loads(b['data'])['account']['id'] == marker:\n"
      "        break\n"
      "print(json.dumps(ids[:-1]))\n",
      h2, {bot_token(6004)});
  ASSERT_EQ(r.code, 0) << r.err << again->err();
  // The arrays are compared whole, so a missing event, a wrong order or the acknowledged first[0]
  // coming back would each fail.
  EXPECT_EQ(nlohmann::json::parse(r.out), (nlohmann::json{first[1], first[2]})) << r.out;
  again->close_stdin();
  EXPECT_EQ(again->wait_exit(), 0);
}

TEST_P(SidecarRoutes, WeChatLoginAndPictureThroughTheCDN) {
  if (IsSkipped()) return;
  mirvane::testing::JovixStandIn wx{mirvane::testing::JovixStandIn::Upstream::ilink};
  auto s = std::make_unique<Sidecar>(
      dir.path(), std::vector<std::string>{"--db", db, "--secret-file", (dir.path() / "key").string()},
      Env{{"JOVIX_ILINK_BASE_URL", wx.base()}, {"JOVIX_ILINK_CDN_URL", wx.cdn()}});
  Handshake h = parse_handshake(s->read_line());
  // The login as the desktop drives it: start, then poll the status while
  // the scan is confirmed on the stand-in's side.
  auto r = python(
      "import base64, struct, zlib, urllib.parse\n"
      "login = post('/v1/accounts/wechat/login', {'owner': 'user:9'})\n"
      "ctl = urllib.request.Request(sys.argv[3] + '/_control/qr', data=json.dumps({'qrcode':"
      " login['qrCode'], 'status': 'confirmed', 'bot_token': 'wx_tok', 'ilink_bot_id': 'b9@im.bot',"
      " 'ilink_user_id': 'me@im.wechat'}).encode(), headers={'Content-Type': 'application/json'})\n"
      "urllib.request.urlopen(ctl, timeout=60).read()\n"
      "req = urllib.request.Request(base + '/v1/accounts/wechat/login/' + login['sessionId'],"
      " headers=H)\n"
      "st = json.loads(urllib.request.urlopen(req, timeout=60).read())\n"
      "assert st['status'] == 'confirmed', st\n"
      "acc = st['account']\n"
      "def chunk(t, d):\n"
      "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(b'\\x00' + b'\\xff\\x00\\x00' * 2 + b'\\x00' +"
      " b'\\x00\\xff\\x00' * 2)) + chunk(b'IEND', b'')\n"
      "up = urllib.request.Request(base + '/v1/media?filename=dot.png', data=png,"
      " headers={'Authorization': 'Bearer ' + token,"
      " 'Content-Type': 'application/octet-stream'}, method='POST')\n"
      "media = json.loads(urllib.request.urlopen(up, timeout=60).read())['media']\n"
      "assert media['contentType'] == 'image/png', media\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': 'user_a@im.wechat',"
      " 'text': 'a picture', 'media': [{'mediaId': media['id']}]})\n"
      "assert r == {'ok': True, 'sent': 2}, r\n"
      "print('ok')\n",
      h, {wx.base()});
  // The script builds a 2 by 2 pixel PNG chunk by chunk, with valid checksums. It is uploaded as
  // application/octet-stream and has to come back as image/png, so the declared type is not simply
  // repeated. The text and the picture then count as two sent messages.
  EXPECT_EQ(r.out, "ok\n") << r.err << s->err();
  auto sent = wx.calls("sendmessage", "wx_tok", 2);
  ASSERT_EQ(sent.size(), 2u);
  // The text goes first and the picture follows as a message of its own.
  EXPECT_EQ(sent[0]["body"]["msg"]["item_list"][0]["text_item"]["text"], "a picture");
  EXPECT_TRUE(sent[1]["body"]["msg"]["item_list"][0].contains("image_item")) << sent[1].dump();
  // The picture's bytes have to go through the CDN upload, while the message itself holds an image
  // item.
  EXPECT_FALSE(wx.calls("cdn_upload").empty());
  s->close_stdin();
  EXPECT_EQ(s->wait_exit(), 0);
}

// Runs each SidecarRoutes test once per database dialect. The last argument puts the dialect's
// name at the end of the test's name, in place of a number.
INSTANTIATE_TEST_SUITE_P(Dialects, SidecarRoutes, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// An administrator locked out by wrong passwords gets in again after
// `jovix admin unlock`, which the activity log records beside the failed
// sign-ins; a JOVIX_PUBLIC_URL without a scheme is refused at start.
TEST_P(ConsoleServe, AdminUnlockLiftsASignInLock) {
  const Env env = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "console key"}};
  auto made = platform::run_capture(admin_create("root@example.com", env, dir.path()),
                                    "pass word\n", std::chrono::seconds(60));
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made->status.code, 0) << made->err;
  // The first start uses a public URL without a scheme and has to be refused. The same environment
  // without that variable is then used for the real run, so the refusal is due to it alone.
  Env serve_env = {{"JOVIX_DATABASE_URL", db},   {"JOVIX_SECRET_KEY", "console key"},
                   {"JOVIX_ADDR", "127.0.0.1:0"}, {"JOVIX_RUN_POLLERS", "false"},
                   {"JOVIX_RUN_DELIVERY", "false"}, {"JOVIX_PUBLIC_URL", "im.example.com"}};
  auto refused = run_jovix({"serve"}, serve_env, dir.path());
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "jovix: JOVIX_PUBLIC_URL must begin with https:// (or http://), for example "
            "https://im.example.com\n");
  serve_env.erase("JOVIX_PUBLIC_URL");

  Sidecar serve(dir.path(), {}, serve_env, "serve");
  const auto m = serve.wait_for_log(std::regex("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+)"));
  ASSERT_FALSE(m.empty()) << serve.err();
  base = "http://" + m[1];
  // Tries to sign in and returns only the HTTP status: 401 for a wrong password, 429 once the
  // address is locked.
  auto attempt = [&](const std::string& pw) {
    return call("/admin/api/login",
                {"-X", "POST", "-H", "Origin: " + base, "-H", "Content-Type: application/json",
                 "--data-binary", nlohmann::json{{"email", "root@example.com"}, {"password", pw}}.dump()})
        .status;
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attempt("wrong password"), 401) << i;
  // Ten failures are answered with 401. The eleventh attempt has the right password and still gets
  // 429, so the lock is looked at before the password can let anyone in.
  EXPECT_EQ(attempt("pass word"), 429);

  // The address is written in another case than the stored one. It has to lift the lock of the
  // same account, while the message repeats it as it was typed.
  auto unlocked = run_jovix({"admin", "unlock", "Root@Example.com"}, env, dir.path());
  EXPECT_EQ(unlocked.code, 0) << unlocked.err;
  EXPECT_EQ(unlocked.out, "sign-in of Root@Example.com unlocked\n");
  const std::string jar = (dir.path() / "jar").string();
  // serve has been running all the time, so this sign-in works only if the lock is kept in the
  // database, where the separate unlock command can reach it.
  sign_in(jar, "root@example.com", "pass word");
  const Answer log = call("/admin/activity", {"-b", jar});
  EXPECT_EQ(log.status, 200);
  EXPECT_NE(log.body.find("user.login_failed"), std::string::npos);
  EXPECT_NE(log.body.find("admin.unlocked"), std::string::npos);
  EXPECT_EQ(run_jovix({"admin", "unlock", "not an address"}, env, dir.path()).code, 1);
}

// The console of a real `serve` on each dialect, driven with curl: the
// administrator made by `admin create`, sign-in, the guards of actions in
// their order, pages and assets with their headers, app and key actions,
// a member's limits, and the stored scrypt hash checked by `openssl kdf`.
TEST_P(ConsoleServe, AdminCreateSignInGuardsPagesAndActions) {
  const Env env = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "console key"}};
  // One setup is run three times, with different input: the first run creates the administrator,
  // the second finds the address in use and resets the password, and the third gets no input at
  // all. The address is trimmed and lower-cased on the way, as the messages show.
  const platform::ProcessSetup admin = admin_create("  Root@Example.COM ", env, dir.path());
  auto made = platform::run_capture(admin, "pass word\r\n", std::chrono::seconds(60));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->status.code, 0) << made->err;
  EXPECT_EQ(made->out, "administrator root@example.com created \xE2\x80\x94 sign in at /admin\n");
  auto again = platform::run_capture(admin, "pass word\n", std::chrono::seconds(60));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->out, "administrator root@example.com: password reset, sessions signed out\n");
  // No input at all is an error of its own. The password of the run before stays in force, as the
  // check of the hash below shows.
  auto empty = platform::run_capture(admin, "", std::chrono::seconds(60));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->status.code, 1);
  EXPECT_EQ(empty->err, "jovix: read password: EOF\n");

  // The stored hash is plain scrypt: openssl derives the same key.
  std::string stored;
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    auto u = (*st)->user_by_email({}, "root@example.com");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->role, "admin");
    stored = u->password_hash;
  }
  // The stored form is 7 characters of prefix, 32 of salt, one separator and 128 hex digits for a
  // key of 64 bytes. So the salt is substr(7, 32) and the key begins at 7 + 32 + 1 = 40.
  ASSERT_EQ(stored.size(), 7u + 32 + 1 + 128) << stored;
  platform::ProcessSetup kdf;
  // The salt is passed as "salt:" and not as "hexsalt:", so the 32 characters themselves are the
  // salt and not bytes they might spell. The cost settings n, r and p have to be those the console
  // hashes with, or the derived key differs.
  kdf.argv = {"openssl", "kdf", "-keylen", "64", "-kdfopt", "pass:pass word", "-kdfopt",
              "salt:" + stored.substr(7, 32), "-kdfopt", "n:32768", "-kdfopt", "r:8", "-kdfopt",
              "p:1", "SCRYPT"};
  auto derived = platform::run_capture(kdf, {}, std::chrono::seconds(60));
  ASSERT_TRUE(derived.ok());
  std::string hex;
  // openssl prints the key as upper-case hex pairs with colons between them, while the store keeps
  // plain lower-case digits. Keeping only the hex digits, in lower case, makes the two comparable.
  for (char c : derived->out) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  }
  EXPECT_EQ(hex, stored.substr(40)) << derived->out << derived->err;

  Sidecar serve(dir.path(), {},
                {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "console key"},
                 {"JOVIX_ADDR", "127.0.0.1:0"}, {"JOVIX_RUN_POLLERS", "false"},
                 {"JOVIX_RUN_DELIVERY", "false"}},
                "serve");
  const std::regex listening("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+)");
  const auto m = serve.wait_for_log(listening);
  ASSERT_FALSE(m.empty()) << serve.err();
  const std::string err = serve.err();
  base = "http://" + m[1];
  // The administrator was made before this start, so the notice that asks for one must not be
  // logged.
  EXPECT_EQ(err.find("no console administrator yet"), std::string::npos) << err;

  // Pages without a session go to the sign-in page, which renders.
  Answer page = call("/admin/apps");
  EXPECT_EQ(page.status, 302);
  EXPECT_NE(page.headers.find("Location: /admin/login"), std::string::npos) << page.headers;
  Answer login_page = call("/admin/login");
  EXPECT_EQ(login_page.status, 200);
  EXPECT_NE(login_page.body.find("进入工作台 →"), std::string::npos);
  EXPECT_NE(login_page.headers.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
            std::string::npos);
  EXPECT_NE(login_page.headers.find("Cache-Control: no-store"), std::string::npos);
  Answer js = call("/admin/assets/admin.js");
  EXPECT_EQ(js.status, 200);
  // The script may be cached for 300 seconds, five minutes, while pages such as the sign-in page
  // are never to be stored. The next check makes sure that the asset does not carry both rules at
  // once.
  EXPECT_NE(js.headers.find("Cache-Control: public, max-age=300"), std::string::npos);
  EXPECT_EQ(js.headers.find("no-store"), std::string::npos);
  EXPECT_EQ(call("/admin/signup").status, 302);  // sign-up closed

  // Sign-in: wrong and empty passwords, then the right one with its cookie.
  const std::string jar = (dir.path() / "admin.jar").string();
  // Each answer's cookies are written to the jar, which later calls send back. The content type
  // has a charset after it and must still count as JSON.
  auto login = [&](const std::string& body) {
    return call("/admin/api/login", {"-X", "POST", "-H", "Origin: " + base, "-H",
                                     "Content-Type: application/json; charset=utf-8", "-c", jar,
                                     "--data-binary", body});
  };
  Answer wrong = login(R"({"email":"root@example.com","password":"pass words"})");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.json["error"]["code"], "invalid_login");
  EXPECT_EQ(wrong.json["error"]["message"], "邮箱或密码不正确。");
  // An empty password gets the same 401 as a wrong one, not an error of its own.
  EXPECT_EQ(login(R"({"email":"root@example.com","password":""})").status, 401);
  Answer ok = login(R"({"email":" ROOT@example.com","password":"pass word"})");
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "{\"ok\":true}\n");
  // The session token is 43 characters of URL-safe base64 without padding, which is what 32 bytes
  // take. 28,800 seconds are eight hours. The cookie is limited to /admin, so the browser does not
  // send it to the API routes.
  EXPECT_TRUE(std::regex_search(
      ok.headers, std::regex("Set-Cookie: jovix_admin=[A-Za-z0-9_-]{43}; Path=/admin; "
                             "Max-Age=28800; HttpOnly; SameSite=Strict")))
      << ok.headers;
  // Signs in anew into the same jar and returns the CSRF token, which the actions below send along
  // with the cookie.
  const std::string csrf = sign_in(jar, "root@example.com", "pass word");
  ASSERT_EQ(csrf.size(), 64u);

  // The guards of an action, each refusal before the next check.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* code;
  };
  const std::string app_body = R"({"name":"Shop","webhook_url":""})";
  // The rows follow the order of the guards: origin, content type, session, CSRF token, then the
  // body. A row meets the guards before the one it breaks. The "no session" row lacks the token
  // too and still gets 401, not 403, so the session is checked first. The text body is refused
  // with 415 although its session and token are good.
  const std::vector<Case> cases = {
      {"no origin", {"-H", "Content-Type: application/json", "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", app_body}, 403, "invalid_origin"},
      {"other origin", {"-H", "Origin: http://evil.example", "-H", "Content-Type: application/json", "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", app_body}, 403, "invalid_origin"},
      {"text body", {"-H", "Origin: " + base, "-H", "Content-Type: text/plain", "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", app_body}, 415, "invalid_content_type"},
      {"no session", {"-H", "Origin: " + base, "-H", "Content-Type: application/json", "--data-binary", app_body}, 401, "admin_unauthorized"},
      {"no token", {"-H", "Origin: " + base, "-H", "Content-Type: application/json", "-b", jar, "--data-binary", app_body}, 403, "invalid_csrf"},
      {"wrong token", {"-H", "Origin: " + base, "-H", "Content-Type: application/json", "-H", "X-CSRF-Token: " + std::string(64, '0'), "-b", jar, "--data-binary", app_body}, 403, "invalid_csrf"},
      {"array body", {"-H", "Origin: " + base, "-H", "Content-Type: application/json", "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", "[1]"}, 400, "invalid_request"},
      {"oversize body", {"-H", "Origin: " + base, "-H", "Content-Type: application/json", "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", "{\"name\":\"" + std::string(70000, 'x') + "\"}"}, 413, "payload_too_large"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-X", "POST"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Answer a = call("/admin/api/apps", args);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_EQ(a.json["error"]["code"], c.code) << c.what;
  }
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok());
    auto me = (*st)->user_by_email({}, "root@example.com");
    ASSERT_TRUE(me.ok());
    auto owned = (*st)->list_owned_apps({}, me->id);
    ASSERT_TRUE(owned.ok());
    // Every row but the last two had a body that would make an app, so an empty list shows that
    // the refusals came before anything was stored.
    EXPECT_TRUE(owned->empty()) << "a refused action made an app";
  }

  // An app with its first key, which the API accepts; the key limit.
  Answer app = act("/admin/api/apps", R"({"name":"  Shop <b> ","webhook_url":""})", jar, csrf);
  ASSERT_EQ(app.status, 200) << app.body;
  const std::string app_id = app.json["app"]["id"];
  const std::string key = app.json["api_key"];
  Answer info = call("/v1/app", {"-H", "Authorization: Bearer " + key});
  EXPECT_EQ(info.status, 200) << info.body;
  // The name was trimmed but kept its angle brackets: the API gives it back as it is, and escaping
  // is left to the HTML page, which is checked further down.
  EXPECT_EQ(info.json["app"]["name"], "Shop <b>");
  // The app came with its first key, so this one is the second and the next one runs into the
  // limit of two.
  EXPECT_EQ(act("/admin/api/apps/" + app_id + "/api-keys", "{}", jar, csrf).status, 200);
  Answer third = act("/admin/api/apps/" + app_id + "/api-keys", "{}", jar, csrf);
  EXPECT_EQ(third.status, 409);
  EXPECT_EQ(third.json["error"]["message"], "每个应用最多 2 个有效 API Key，请先吊销旧的。");
  // A name of blanks only is empty after trimming and is refused as missing.
  Answer renamed = act("/admin/api/apps/" + app_id, R"({"name":"   "})", jar, csrf);
  EXPECT_EQ(renamed.json["error"]["message"], "请填写名称。");
  Answer ping = act("/admin/api/apps/" + app_id + "/webhook-test", "{}", jar, csrf);
  EXPECT_EQ(ping.status, 200);
  // The test call itself worked, so the status is 200 and the failure stands inside the ping. With
  // no URL set nothing is sent, which leaves the status and the duration at 0.
  EXPECT_EQ(ping.body, "{\"ping\":{\"ok\":false,\"status\":0,\"error\":\"no webhook URL "
                       "configured\",\"durationMs\":0}}\n");
  Answer app_page = call("/admin/apps/" + app_id, {"-b", jar});
  EXPECT_EQ(app_page.status, 200);
  EXPECT_NE(app_page.body.find("<title>Shop &lt;b&gt; · jovix</title>"), std::string::npos);
  // The raw name must be nowhere in the page, not only missing from the title, since the page may
  // show it in several places.
  EXPECT_EQ(app_page.body.find("Shop <b>"), std::string::npos) << "a stored name went out unescaped";
  EXPECT_NE(app_page.body.find("最多 2 个有效 Key，吊销旧 Key 后可新建"), std::string::npos);
  for (const char* p : {"/admin", "/admin/bots?status=paused", "/admin/events?status=failed",
                        "/admin/activity", "/admin/docs", "/admin/users", "/admin/cluster"}) {
    Answer a = call(p, {"-b", jar});
    EXPECT_EQ(a.status, 200) << p << ": " << a.body.substr(0, 300);
    EXPECT_NE(a.headers.find("text/html; charset=utf-8"), std::string::npos) << p;
  }
  EXPECT_NE(call("/admin/activity", {"-b", jar}).body.find("app.created"), std::string::npos);
  EXPECT_NE(call("/admin/docs", {"-b", jar}).body.find("## Webhooks"), std::string::npos);

  // A member sees neither the administrators' pages nor others' apps.
  EXPECT_EQ(act("/admin/api/users", R"({"email":"m@example.com","password":"member pw","role":"owner"})",
                jar, csrf).status, 200);
  // This user was made with the role "owner", and all checks below hold it to a member's limits:
  // such a role brings no administrator's rights.
  const std::string member_jar = (dir.path() / "member.jar").string();
  const std::string member_csrf = sign_in(member_jar, "m@example.com", "member pw");
  Answer users = call("/admin/users", {"-b", member_jar});
  // A page that is not for members sends them back to the start page, while the action below
  // answers with 403 and a code for the script to show.
  EXPECT_EQ(users.status, 302);
  EXPECT_NE(users.headers.find("Location: /admin\r\n"), std::string::npos) << users.headers;
  Answer forbidden = act("/admin/api/users", R"({"email":"x@example.com","password":"12345678"})",
                         member_jar, member_csrf);
  // The password in this request is exactly eight characters long and the address is well formed,
  // so the refusal can only be about the member's rights.
  EXPECT_EQ(forbidden.status, 403);
  EXPECT_EQ(forbidden.json["error"]["code"], "forbidden");
  // Another user's app is not found, as an app that does not exist.
  Answer foreign = call("/admin/apps/" + app_id, {"-b", member_jar});
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.headers.find("Location:"), std::string::npos);
  Answer rename_foreign = act("/admin/api/apps/" + app_id, R"({"name":"mine"})", member_jar, member_csrf);
  // The member gets the same answer for changing the app as for an app that does not exist, so it
  // cannot learn from it which ids are in use.
  EXPECT_EQ(rename_foreign.status, 404);
  EXPECT_EQ(rename_foreign.json["error"]["message"], "不存在或无权访问。");
  // There is no user x, yet the answer is 403 and not 404: the caller's rights are checked before
  // the user is looked up.
  EXPECT_EQ(act("/admin/api/users/x/role", R"({"role":"admin"})", member_jar, member_csrf).status, 403);

  // The only administrator can neither demote nor delete themself.
  std::string me_id;
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok());
    me_id = (*st)->user_by_email({}, "root@example.com")->id;
  }
  EXPECT_EQ(act("/admin/api/users/" + me_id + "/role", R"({"role":"member"})", jar, csrf).json["error"]["code"], "own_role");
  EXPECT_EQ(act("/admin/api/users/" + me_id + "/delete", "{}", jar, csrf).json["error"]["code"], "delete_self");

  // Sign-out clears the cookie and ends this session only.
  Answer out = call("/admin/api/logout", {"-X", "POST", "-H", "Origin: " + base, "-H",
                                          "Content-Type: application/json", "-H", "X-CSRF-Token: " + csrf,
                                          "-b", jar, "-c", jar, "--data-binary", "{}"});
  EXPECT_EQ(out.status, 200);
  // The cookie is emptied under the same path it was set with, as the browser would otherwise keep
  // the old one. curl writes that to the jar, so the next request has no session to show.
  EXPECT_NE(out.headers.find("Set-Cookie: jovix_admin=; Path=/admin; Expires="), std::string::npos) << out.headers;
  EXPECT_EQ(call("/admin", {"-b", jar}).status, 302);
  // The member's session is another one and has to survive the administrator's sign-out.
  EXPECT_EQ(call("/admin", {"-b", member_jar}).status, 200);

  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  // The password was sent to the server several times and must not be in its log.
  EXPECT_EQ(serve.err().find("pass word"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dialects, ConsoleServe, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix
