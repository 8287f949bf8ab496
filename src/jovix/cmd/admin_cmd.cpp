/*
 * Creates console administrators, resets their passwords and lifts sign-in locks from the command
 * line. For a creation the password is read first, from a pipe or twice from the terminal, and
 * only then is the store opened. Both commands close the store on every return after opening it
 * and report a failed write of their result as an error.
 */
#include "jovix/cmd/admin_cmd.h"

#include "jovix/cmd/cli_text.h"
#include "jovix/cmd/open.h"
#include "jovix/cmd/options.h"
#include "jovix/internal/console/auth.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <stop_token>
#include <termios.h>
#include <unistd.h>

namespace jovix::cmd {

using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

namespace {

// One line of `in` up to and including its line feed, or to the end.
Result<std::string> read_line(std::FILE* in) {
  std::string line;
  for (;;) {
    // Kept as an int so that EOF stays distinct from a byte of value 0xFF.
    const int c = std::fgetc(in);
    if (c == EOF) {
      if (std::ferror(in)) return Error(fmt::format("read password: {}", std::strerror(errno)));
      // The end of input is an error only when nothing was read; a last line without a line feed
      // is returned as it is.
      if (line.empty()) return Error("read password: EOF");
      return line;
    }
    line += static_cast<char>(c);
    if (c == '\n') return line;
  }
}

// Takes off the whole run of line end characters: "pw\r\n" becomes "pw", and a bare "\n" becomes
// empty. Spaces stay, as they may belong to the password.
std::string strip_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A line typed at the terminal with echo off. Echo goes off before the
// prompt shows, so nothing typed once it is seen can be echoed or dropped.
Result<std::string> prompt_hidden(std::FILE* in, const char* prompt) {
  const int fd = fileno(in);
  termios saved{};
  tcgetattr(fd, &saved);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH also discards input typed before this point, so stray keys do not end up in the
  // password.
  tcsetattr(fd, TCSAFLUSH, &quiet);
  // Prompts go to standard error, which keeps them out of redirected output.
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  auto line = read_line(in);
  // Echo comes back before the result is looked at, so a failed read does not leave the terminal
  // silent.
  tcsetattr(fd, TCSANOW, &saved);
  // The user's Enter was not echoed, so the cursor is still on the prompt's line.
  std::fputs("\n", stderr);
  if (!line.ok()) return line;
  return strip_line_end(*line);
}

}  // namespace

Result<std::string> read_password(bool from_stdin, std::FILE* in) {
  if (from_stdin) {
    auto line = read_line(in);
    if (!line.ok()) return line;
    return strip_line_end(*line);
  }
  // Without a terminal, echo could not be turned off and nobody would see the prompts.
  if (!isatty(fileno(in))) return Error(cli_text("no terminal: pass --password-stdin and pipe the password"));
  auto first = prompt_hidden(in, cli_text("Password (8+ characters): ").c_str());
  if (!first.ok()) return first;
  auto again = prompt_hidden(in, cli_text("Again: ").c_str());
  if (!again.ok()) return again;
  if (*first != *again) return Error(cli_text("passwords don't match"));
  return first;
}

Status admin_cmd(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                 const config::EnvLookup& env) {
  if (args.size() == 2 && args[0] == "unlock") {
    // A default stop token has no source behind it, so it never asks for a stop.
    std::stop_token never;
    auto opened = open_gateway(never, env);
    if (!opened.ok()) return std::move(opened).error();
    // Declared after `opened`, so it is destroyed first, while the store still exists.
    const StoreCloser closer(*opened->store);
    if (auto lifted = console::unlock_login(never, *opened->store, args[1]); !lifted.ok())
      return lifted;
    // The unlocked user sees it in their activity log.
    auto address = console::normalize_email(args[1]);
    // An address that cannot be normalized is looked up as typed. The log entry's result is
    // dropped because the unlock has already happened.
    auto user = opened->store->user_by_email(never, address.ok() ? *address : args[1]);
    (void)opened->store->audit(never, user.ok() ? user->id : std::string(), "jovix admin unlock",
                               "admin.unlocked", address.ok() ? *address : args[1]);
    // The translated format is known only at run time, so fmt cannot check it while compiling.
    const std::string line =
        fmt::format(fmt::runtime(cli_text("sign-in of {} unlocked\n")), args[1]);
    // Output is buffered, so some write errors, such as a full disk, show only at the flush.
    if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
      return Error("write standard output failed");
    }
    return {};
  }
  if (args.size() < 2 || args[0] != "create") {
    return Error(
        "usage: jovix admin create EMAIL [--password-stdin] | jovix admin unlock EMAIL");
  }
  OptionSet opts("admin create");
  opts.flag("password-stdin", "read the password from stdin (automation)");
  // Options start at the third argument, after "create" and the address.
  if (auto parsed = opts.parse({args.begin() + 2, args.end()}); !parsed.ok()) {
    std::fprintf(stderr, "%s\n%s", parsed.error().full().c_str(), opts.usage().c_str());
    return parsed;
  }
  auto password = read_password(opts.is_set("password-stdin"), in);
  if (!password.ok()) return std::move(password).error();
  std::stop_token never;
  auto opened = open_gateway(never, env);
  if (!opened.ok()) return std::move(opened).error();
  const StoreCloser closer(*opened->store);
  auto ensured = console::ensure_admin(never, *opened->store, args[1], *password);
  if (!ensured.ok()) {
    const console::Failure& f = ensured.failure();
    // A failure with a message meant for the user is shown through cli_refusal, any other by its
    // plain text.
    return Error(f.user ? cli_refusal(*f.user) : f.text());
  }
  const std::string line =
      ensured->created
          ? fmt::format(fmt::runtime(cli_text("administrator {} created \xE2\x80\x94 sign in at /admin\n")),
                        ensured->user.email)
          : fmt::format(fmt::runtime(cli_text("administrator {}: password reset, sessions signed out\n")),
                        ensured->user.email);
  if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
    return Error("write standard output failed");
  }
  return {};
}

}  // namespace jovix::cmd
