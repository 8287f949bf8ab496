/*
 * Runs real shell programs under a session on the shared agent runtime and checks what comes back
 * through the two ways out: the message queue of an attached viewer, and read() on the session
 * itself. The tests run on their own thread, so they poll the session's state or block on a future
 * while the runtime does the work. Most first set SHELL to /bin/sh in a scoped environment, which
 * has to happen before the session starts.
 */
#include "core/links/pty_host/pty_session.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace mirvane::core {
namespace {

// Polls every 20 ms for up to 60 s. The last call after the deadline counts a condition that came
// true during the final sleep.
template <typename F>
bool wait_for(F&& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A failed start is recorded without ending the test and gives null, so callers assert the pointer
// before they use it.
std::shared_ptr<PtySession> start(const std::string& id, const std::string& command) {
  SessionStart s;
  s.id = id;
  s.command = command;
  auto made = PtySession::start(s, base::agent_runtime().executor());
  EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().full());
  return made.ok() ? *made : nullptr;
}

// Blocks the calling thread until `count` messages have come or the viewer is closed, which gives
// a shorter list. It has no timeout: asking an open viewer for more messages than will arrive
// hangs the test.
std::vector<ViewerMessage> drain(const std::shared_ptr<PtyViewer>& viewer, size_t count) {
  return asio::co_spawn(
             base::agent_runtime().executor(),
             [viewer, count]() -> asio::awaitable<std::vector<ViewerMessage>> {
               std::vector<ViewerMessage> got;
               while (got.size() < count) {
                 auto m = co_await viewer->next();
                 if (!m) break;
                 got.push_back(std::move(*m));
               }
               co_return got;
             },
             asio::use_future)
      .get();
}

// A viewer that reads nothing while megabytes flow keeps a bounded queue:
// its backlog becomes one fresh replay of the screen, and the reports of
// the end still follow it.
TEST(PtySession, ASlowViewerGetsAFreshReplay) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  // 6,000,000 bytes is more than the 4 MiB (4,194,304 bytes) a viewer may queue, so the backlog
  // must overflow while nobody reads it.
  auto session = start("slow", "head -c 6000000 /dev/zero | tr '\\0' x; echo; echo end-of-flood");
  ASSERT_TRUE(session);
  auto viewer = session->attach(base::agent_runtime().executor(), false);
  ASSERT_TRUE(wait_for([&] { return session->exited(); }));
  // Reading starts only after the exit, so exactly three messages are expected: the replay, the
  // metadata, the end report.
  auto got = drain(viewer, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].text);
  // The literal is split because "\x1bc" would be read as one longer hex escape. ESC c is the
  // terminal's full reset, which the replay must open with.
  EXPECT_EQ(got[0].data.rfind("\x1b" "c", 0), 0u);
  EXPECT_NE(got[0].data.find("end-of-flood"), std::string::npos);
  EXPECT_LT(got[0].data.size(), PtyViewer::kMaxQueued);
  EXPECT_TRUE(got[1].text);
  EXPECT_NE(got[1].data.find(R"("exited":true)"), std::string::npos) << got[1].data;
  EXPECT_EQ(got[2].data, R"({"exit":true})");
  viewer->close();
}

// The program sees our terminal settings and its pane id, never our
// secrets.
TEST(PtySession, TheProgramGetsItsEnvironment) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  env.set("ZORBEL_LOCAL_TOKEN", "secret-1");
  env.set("MIRVANE_SSH_ASKPASS_SECRET", "secret-2");
  env.set("MIRVANE_PANE_ID", "outer");
  auto session = start("env-pane", "env; echo env-done");
  ASSERT_TRUE(session);
  ASSERT_TRUE(wait_for([&] { return session->exited(); }));
  // The raw output keeps each variable on one line, where the screen would break long ones at its
  // width.
  const std::string out = session->read(2000, true);
  EXPECT_NE(out.find("env-done"), std::string::npos) << out;
  for (const char* want : {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=mirvane",
                           "MIRVANE_PANE_ID=env-pane"})
    EXPECT_NE(out.find(want), std::string::npos) << want;
  // Both secret values start with "secret-", so one search covers the two.
  EXPECT_EQ(out.find("secret-"), std::string::npos) << out;
  EXPECT_EQ(out.find("MIRVANE_PANE_ID=outer"), std::string::npos);
  EXPECT_TRUE(session->meta().exited);
  EXPECT_FALSE(session->write_input("late"));
}

// Lower-case hex, the form Python's bytes.hex() prints. The bytes are taken as unsigned char,
// since a negative char would index before the table.
std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// With no viewer attached the session answers the program's colour and
// size queries itself, as a terminal would.
TEST(PtySession, AnswersQueriesWithNoViewer) {
  testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  // The size answer is the default 24 rows by 80 columns; the pixel answer follows from cells 16
  // high and 8 wide: 24 * 16 = 384, 80 * 8 = 640.
  const std::string colour = "\x1b]11;rgb:0000/0000/0000\x07", size = "\x1b[8;24;80t",
                    pixels = "\x1b[4;384;640t";
  const size_t total = colour.size() + size.size() + pixels.size();
  // Raw mode lets the program read answers that end in no newline. It loops until all 24 + 10 + 12
  // = 46 bytes are in, as one read may return only part of them; a missing answer leaves it
  // waiting and fails the wait below.
  auto session = start("queries", "python3 -c \"import os,tty;tty.setraw(0);"
                                  "os.write(1,b'\\x1b]11;?\\x07\\x1b[18t\\x1b[14t');d=b'';"
                                  "exec('while len(d)<" + std::to_string(total) +
                                  ": d+=os.read(0,64)');print('got',d.hex())\"");
  ASSERT_TRUE(session);
  std::string out;
  ASSERT_TRUE(wait_for([&] {
    out = session->read(20, false);
    return out.find("got ") != std::string::npos;
  })) << session->read(20, true);
  // 46 bytes make 92 hex digits, too many for 80 columns, so an answer may be split across two
  // rows.
  std::erase(out, '\n');  // the line wraps at the width
  for (const std::string& answer : {colour, size, pixels}) EXPECT_NE(out.find(hex_of(answer)), std::string::npos) << out;
}

TEST(PtySession, AnUnusableFolderIsAnError) {
  SessionStart s;
  s.id = "bad";
  s.cwd = "/no/such/folder";
  auto made = PtySession::start(s, base::agent_runtime().executor());
  ASSERT_FALSE(made.ok());
  // Only the start is compared, as the system's own reason follows it.
  EXPECT_EQ(made.error().full().rfind("cannot enter /no/such/folder: ", 0), 0u) << made.error().full();
}

}  // namespace
}  // namespace mirvane::core
