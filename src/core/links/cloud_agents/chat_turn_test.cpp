#include "core/links/cloud_agents/chat_turn.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "brindlow_standin.h"
#include "core/links/cloud_agents/download.h"
#include "core/model/threads/thread_paths.h"
#include "eventually.h"
#include "platform/process.h"
#include "run_async.h"
#include "temp_home.h"
#include "scoped_env.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <mutex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::BrindlowStandIn;
using testing::run_async;

// The eight bytes of the PNG signature followed by plain text: recognisable as a PNG, but not a
// picture that could be decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

struct Turn {
  // Starts as an error, so a turn that was never run cannot pass for a success.
  base::Result<std::vector<CloudTurnOutput>> result = base::Error("not run");
  std::vector<std::string> events;
};

// Flattens an event to one string, so that a whole turn can be compared with a list. A files event
// shows only how many files it brought.
std::string event_text(const CloudTurnEvent& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CloudTurnEvent::Text>) return "text:" + v.text;
        else if constexpr (std::is_same_v<T, CloudTurnEvent::Reasoning>) return "reason:" + v.text;
        else if constexpr (std::is_same_v<T, CloudTurnEvent::ToolStarted>) return "start:" + v.id + ":" + v.name;
        else if constexpr (std::is_same_v<T, CloudTurnEvent::ToolFinished>) return "end:" + v.id;
        else return "files:" + std::to_string(v.files.size());
      },
      e.value);
}

// Runs one turn to its end on the runtime.
Turn run_turn(ChatTurnInput input, TurnStop stop = std::make_shared<std::atomic<bool>>(false)) {
  // The list and its mutex are shared with the callback, which may run on a runtime thread and is
  // copied into the turn, so they do not depend on this function's frame.
  auto events = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  auto sink = [events, mutex](CloudTurnEvent e) {
    std::lock_guard lock(*mutex);
    events->push_back(event_text(e));
  };
  Turn t;
  t.result = run_async(brindlow_chat_turn(std::move(input), std::move(stop), sink));
  std::lock_guard lock(*mutex);
  t.events = *events;
  return t;
}

ChatTurnInput input(std::string prompt) {
  ChatTurnInput in;
  in.agent_id = "agent-7";
  in.session_name = "mirvane-3-4";
  in.prompt = std::move(prompt);
  // Decides the folder in which the turn's files are expected: app_threads_dir(4) / "files".
  in.thread_id = 4;
  return in;
}

// Pieces of `text` cut every `step` bytes.
std::vector<std::string> pieces(const std::string& text, size_t step) {
  std::vector<std::string> out;
  // The last piece may be shorter: "abcde" with a step of 2 gives "ab", "cd", "e". The step must
  // be above zero, or the loop would not end.
  for (size_t i = 0; i < text.size(); i += step) out.push_back(text.substr(i, step));
  return out;
}

class ChatTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base has a path of its own, so the tests can tell an address resolved below the base
    // from one resolved at the server's root.
    ASSERT_TRUE(brindlow_save_config({service.base() + "/api", "bk_turnkey99", true}).ok());
  }
  testing::TempHome home;
  // Built in a folder under `home`, so it must be declared after it.
  BrindlowStandIn service{home.root() / "standin"};
  // The client adds "/v1/chat/completions" to the configured base, hence the "/api" in front.
  const std::string chat = "POST /api/v1/chat/completions";
};

TEST_F(ChatTurn, StreamedAnswerIsReadAtAnyChunkBoundaryAndItsFilesStored) {
  // One stream with many line kinds: a comment, an event name, CRLF and LF endings, and data that
  // is not JSON, which is skipped. The second tool line also carries reasoning and text, which are
  // expected in the order tool, reasoning, text. Data lines are not separated by blank lines, so
  // each must be handled by itself. What follows [DONE] must not show up.
  const std::string stream =
      ": hello\n"
      "event: message\n"
      "data: {\"tool\":{\"id\":\"t1\",\"name\":\"search\",\"status\":\"running\"}}\n"
      "data: {\"tool\":{\"id\":\"t1\",\"status\":\"done\"},\"choices\":[{\"delta\":{\"reasoning\":\"thinking\","
      "\"content\":\"日本 ![chart](/api/v1/img/c.png) \"}}]}\r\n"
      "data: not json\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"see [report](files/r.txt)\","
      "\"files\":[{\"name\":\"r.txt\",\"url\":\"files/r.txt\"}]}}]}\n"
      "data: [DONE]\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\n";
  // The reply names this file as "files/r.txt", which resolves below the base and so becomes
  // /api/files/r.txt.
  service.answer("GET /api/files/r.txt", R"({"body":"report body","content_type":"text/plain"})");
  service.answer("GET /api/v1/img/c.png", "{\"body_b64\":\"" + base::base64_encode(kPng) + "\"}");
  // The upper-case extension must be accepted, while the .bmp file and a missing .png are left out
  // of the request without failing the turn.
  const std::filesystem::path image = home.root() / "shot.PNG";
  ASSERT_TRUE(base::write_file_atomic(image, kPng).ok());
  const std::filesystem::path bmp = home.root() / "shot.bmp";
  ASSERT_TRUE(base::write_file_atomic(bmp, "BM").ok());

  // One byte at a time cuts through the three-byte characters and between CR and LF; seven bytes
  // shifts the cuts along the lines; the full size delivers everything in one piece. The outcome
  // must be the same.
  for (size_t step : {size_t{1}, size_t{7}, stream.size()}) {
    SCOPED_TRACE(step);
    service.stream(chat, pieces(stream, step));
    ChatTurnInput in = input("What is new?");
    in.image_paths = {image, bmp, home.root() / "missing.png"};
    Turn t = run_turn(in);
    ASSERT_TRUE(t.result.ok()) << t.result.error().full();
    EXPECT_EQ(t.events, (std::vector<std::string>{"start:t1:search", "end:t1", "reason:thinking",
                                                  "text:日本 ![chart](/api/v1/img/c.png) ",
                                                  "text:see [report](files/r.txt)", "files:1"}));
    ASSERT_EQ(t.result->size(), 2u);
    const auto& file = std::get<CloudTurnOutput::SavedFile>((*t.result)[0].value);
    EXPECT_EQ(file.file.name, "r.txt");
    EXPECT_FALSE(file.is_image);
    EXPECT_EQ(file.saved_path.parent_path(), app_threads_dir(4) / "files");
    // Only the end of the stored name is compared, since a prefix is put before the file's own
    // name.
    EXPECT_TRUE(file.saved_path.filename().native().ends_with("_r.txt")) << file.saved_path;
    EXPECT_EQ(*base::read_file(file.saved_path), "report body");
    const auto& img = std::get<CloudTurnOutput::SavedImage>((*t.result)[1].value);
    // The source stays exactly as the answer wrote it, so the link can be found in the text again.
    EXPECT_EQ(img.source, "/api/v1/img/c.png");
    EXPECT_TRUE(img.saved_path.filename().native().ends_with("_image.png")) << img.saved_path;
    EXPECT_EQ(*base::read_file(img.saved_path), kPng);
  }

  // What the service was asked.
  auto requests = service.requests();
  // The first request recorded is the chat request of the first pass; downloads can only follow
  // the reply.
  const auto& ask = requests.front();
  EXPECT_EQ(ask.path, "/api/v1/chat/completions");
  // Keeps only the headers that the turn sets itself, so others added by the HTTP client do not
  // matter.
  std::vector<std::string> names;
  for (const auto& [k, v] : ask.headers)
    if (k == "Authorization" || k == "Content-Type" || k == "Accept" || k == "X-Brindlow-Session-Key")
      names.push_back(k + "=" + v);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization=Bearer bk_turnkey99", "Content-Type=application/json",
                                             "Accept=text/event-stream", "X-Brindlow-Session-Key=mirvane-3-4"}));
  // Compared as text, so the order of the keys counts too, and the single image shows that the
  // other two paths were dropped.
  EXPECT_EQ(ask.body, R"({"agent_id":"agent-7","stream":true,"messages":[{"role":"user","content":"What is new?"}],)"
                      R"("images":["data:image/png;base64,)" + base::base64_encode(kPng) + "\"]}");
  // The file behind the service's own address went with the key.
  for (const auto& r : requests) {
    if (r.path == "/api/files/r.txt") {
      EXPECT_EQ(r.header("Authorization"), "Bearer bk_turnkey99");
    }
  }
}

TEST_F(ChatTurn, AStreamWithoutDoneEndsAtItsLastLine) {
  // The last line ends in two carriage returns and no newline, so it is complete only once the
  // stream ends. Its text must still arrive, and the missing [DONE] is no error.
  service.stream(chat, {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n",
                        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r\r"});
  Turn t = run_turn(input("q"));
  ASSERT_TRUE(t.result.ok()) << t.result.error().full();
  EXPECT_EQ(t.events, (std::vector<std::string>{"text:a", "text:b"}));
  EXPECT_TRUE(t.result->empty());
}

TEST_F(ChatTurn, JsonReplyIsOneDocument) {
  const std::string inline_png = "data:image/png;base64," + base::base64_encode(kPng);
  // The type is in mixed case with a parameter after it and must still be taken as JSON. The body
  // is a JSON document inside a JSON string, hence the escaped quotes.
  service.answer(chat, R"({"content_type":"Application/JSON; charset=utf-8","body":"{\"choices\":[{\"message\":{)"
                       R"(\"reasoning_content\":\"why\",\"content\":\"Here ![i]()" + inline_png +
                           R"() ![svg](data:image/svg+xml;base64,PHN2Zz4=)\"}}]}"})");
  Turn t = run_turn(input("q"));
  ASSERT_TRUE(t.result.ok()) << t.result.error().full();
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0], "reason:why");
  ASSERT_EQ(t.result->size(), 1u);  // the SVG is left out
  const auto& img = std::get<CloudTurnOutput::SavedImage>((*t.result)[0].value);
  EXPECT_EQ(img.source, inline_png);
  // The image comes out of the data URL itself, so no download is scripted for it.
  EXPECT_TRUE(img.saved_path.filename().native().ends_with("_0_inline.png")) << img.saved_path;
}

TEST_F(ChatTurn, FailuresCarryTheServicesTexts) {
  struct Case {
    std::string reply;
    std::string message;
  };
  // An error status uses the code from the body, or just the status when the body is empty. An
  // error object under a successful status becomes an agent error, with a standard text if it has
  // no message. In the last case a line of text arrives before the connection breaks, and the turn
  // must still fail.
  const Case cases[] = {
      {R"({"status":401,"content_type":"application/json","body":"{\"error\":{\"code\":\"unauthorized\"}}"})",
       "Brindlow error (401, unauthorized)"},
      {R"({"status":500,"body":""})", "Brindlow returned HTTP 500"},
      {R"({"content_type":"application/json","body":"{\"error\":{\"message\":\"no such agent\"}}"})",
       "agent_error: no such agent"},
      {R"({"content_type":"application/json","body":"<html>"})", "invalid JSON response from Brindlow"},
      {R"({"content_type":"text/event-stream","chunks":[")" + base::base64_encode("data: {\"error\":{}}\n") + R"("]})",
       "agent_error: Brindlow agent failed"},
      {R"({"content_type":"text/event-stream","abort":true,"chunks":[")" +
           base::base64_encode("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n") + R"("]})",
       "Brindlow stream interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 60));
    service.answer(chat, c.reply);
    Turn t = run_turn(input("q"));
    ASSERT_FALSE(t.result.ok());
    // message() is the outermost context only, which is why the broken stream shows no transport
    // detail here; full() is printed if the comparison fails.
    EXPECT_EQ(t.result.error().message(), c.message) << t.result.error().full();
  }
  ChatTurnInput prepared = input("q");
  prepared.prepare_failure = "could not copy the images";
  EXPECT_EQ(run_turn(prepared).result.error().message(), "could not copy the images");
  // Nothing is expected to listen on this port, so the request fails before any reply head.
  ASSERT_TRUE(brindlow_save_config({"http://127.0.0.1:1", "bk_turnkey99", true}).ok());
  EXPECT_EQ(run_turn(input("q")).result.error().message(), "could not reach Brindlow at http://127.0.0.1:1");
  // The same unreachable address, but switched off: the error must come from building the client,
  // before a connection is tried.
  ASSERT_TRUE(brindlow_save_config({"http://127.0.0.1:1", "bk_turnkey99", false}).ok());
  EXPECT_EQ(run_turn(input("q")).result.error().message(),
            "Brindlow Cloud Agent is disabled in Settings → Integrations → Cloud Agent.");
}

TEST_F(ChatTurn, StopEndsASilentStream) {
  // After this line the connection is held open without data, so only the stop can end the turn.
  service.stream(chat, {"data: {\"choices\":[{\"delta\":{\"content\":\"thinking…\"}}]}\n"}, R"(,"hold":true)");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto events = std::make_shared<std::atomic<int>>(0);
  auto running = testing::start_async(brindlow_chat_turn(input("q"), stop, [events](CloudTurnEvent) { ++*events; }));
  // The first event proves that the line has been read. The turn then has nothing left to do but
  // wait, which is the state the stop has to break.
  ASSERT_TRUE(testing::eventually([&] { return events->load() == 1; }));
  EXPECT_FALSE(running.ready());
  stop->store(true);
  auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Interrupted");
}

TEST_F(ChatTurn, AServiceThatFallsSilentEndsTheTurn) {
  const std::string thinking = "data: {\"choices\":[{\"delta\":{\"content\":\"thinking…\"}}]}\n";
  // The two body readers have separate wait loops, so each gets a case that sends something and
  // then goes quiet.
  const std::string cases[] = {
      // A stream that stops after its first line.
      R"({"content_type":"text/event-stream","hold":true,"chunks":[")" + base::base64_encode(thinking) + R"("]})",
      // A JSON reply whose body never ends.
      R"({"content_type":"application/json","hold":true,"chunks":[")" + base::base64_encode("{\"choices\":") +
          R"("]})",
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.substr(0, 40));
    service.answer(chat, reply);
    ChatTurnInput in = input("q");
    in.idle_limit = std::chrono::seconds(2);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto started = std::chrono::steady_clock::now();
    // A null callback is allowed: the turn then runs without reporting events.
    auto running = testing::start_async(brindlow_chat_turn(in, stop, nullptr));
    // Far longer than the two-second limit, so a slow machine does not fail the test, yet a turn
    // that hangs is still noticed.
    const bool ended = testing::eventually([&] { return running.ready(); }, std::chrono::seconds(90));
    EXPECT_TRUE(ended) << "a silent service kept the turn running";
    // Frees a turn that did not end by itself; without it get() could block for good. Such a turn
    // would report "Interrupted", so its message is not compared below.
    stop->store(true);
    auto result = running.get();
    ASSERT_FALSE(result.ok());
    if (!ended) continue;
    EXPECT_EQ(result.error().message(), "Brindlow sent nothing for 2 seconds, so the turn was ended.");
    // The clock was started before the request, so the measured time cannot be shorter than the
    // silence that the turn waited for.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST_F(ChatTurn, AReplyPastItsLimitIsCutWithAMark) {
  // Five lines of about 1 MiB of a three-byte character: the limit falls
  // inside the fifth line's text, between two characters.
  std::string line_text;
  // 349,525 characters of three bytes are 1,048,575 bytes, one less than 1 MiB.
  for (int i = 0; i < 349525; ++i) line_text += "日";
  std::string stream;
  for (int i = 0; i < 5; ++i) stream += "data: {\"choices\":[{\"delta\":{\"content\":\"" + line_text + "\"}}]}\n";
  stream += "data: {\"choices\":[{\"delta\":{\"content\":\"after the cut\"}}]}\n";
  // Pieces of 512 KiB spread each long line over several deliveries.
  service.stream(chat, pieces(stream, 512u << 10));
  Turn t = run_turn(input("q"));
  ASSERT_TRUE(t.result.ok()) << t.result.error().full();
  std::string text;
  for (const auto& e : t.events) {
    ASSERT_TRUE(e.starts_with("text:")) << e.substr(0, 40);
    text += e.substr(5);
  }
  const std::string mark = cloud_reply_cut_mark(kMaxCloudReply);
  EXPECT_EQ(mark, "\n\n[The reply was cut here: it is longer than 4 MiB.]");
  ASSERT_TRUE(text.ends_with(mark)) << text.substr(text.size() - std::min<size_t>(text.size(), 80));
  const std::string kept = text.substr(0, text.size() - mark.size());
  // The limit is 4,194,304 bytes. Four lines fill 4,194,300 of them and one more character fits,
  // which makes 4,194,303; the last byte stays unused because a character must not be split. The
  // remainder of 4,194,304 by 3 is that one byte.
  EXPECT_EQ(kept.size(), kMaxCloudReply - kMaxCloudReply % 3);
  // The search works on bytes, so it proves that nothing but the bytes of this character was kept.
  EXPECT_EQ(kept.find_first_not_of("日"), std::string::npos);
  EXPECT_EQ(text.find("after the cut"), std::string::npos);
}

// Downloads with a client built (and dropped) on the runtime.
base::Result<std::string> download(std::string base_url, std::string address) {
  // Captures nothing and takes its arguments by value, so what it uses lives in the coroutine's
  // own frame.
  auto task = [](std::string base_url, std::string address) -> asio::awaitable<base::Result<std::string>> {
    auto client = brindlow_client(base_url, "bk_turnkey99");
    if (!client.ok()) co_return client.error();
    auto got = co_await brindlow_download_file(address, *client);
    co_return got;
  };
  return run_async(task(std::move(base_url), std::move(address)));
}

TEST_F(ChatTurn, DownloadsResolveFollowRedirectsAndKeepToTheirLimits) {
  const std::string base = service.base() + "/api";
  // The same file name below the base and at the root, with different bodies, shows how an address
  // was resolved: "files/a.png" goes below the base, "/v1/files/a.png" to the root.
  service.answer("GET /api/files/a.png", R"({"body":"below the base"})");
  service.answer("GET /v1/files/a.png", R"({"body":"from the root"})");
  // Builds the chain from /hop/0 to /hop/6. Starting at /hop/1 takes five redirects, which is
  // allowed; starting at /hop/0 takes six and fails. The blanks around each Location must be
  // trimmed.
  for (int i = 0; i < 6; ++i)
    service.answer("GET /hop/" + std::to_string(i),
                   R"({"status":302,"headers":[["Location"," /hop/)" + std::to_string(i + 1) + R"( "]]})");
  service.answer("GET /hop/6", R"({"body":"five hops"})");
  service.answer("GET /loop", R"({"status":301,"headers":[["Location","/loop"]]})");
  service.answer("GET /nowhere", R"({"status":302})");
  service.answer("GET /gone", R"({"status":404,"body":"{\"error\":{\"code\":\"not_found\",\"message\":\"no file\"}}"})");
  // 26,214,400 bytes are 25 MiB, the largest size accepted; the next address serves one byte more.
  service.answer("GET /exact", R"({"size":26214400})");
  service.answer("GET /over", R"({"size":26214401})");
  // The head and a piece of the body, then the connection drops.
  service.answer("GET /cut", R"({"chunks":["cGFydA=="],"abort":true})");

  struct Case {
    std::string address;
    std::string result;  // the body, or the error's message
    bool ok;
  };
  // The last address differs from the service only in its host and is plain HTTP, so it is refused
  // for its origin.
  const Case cases[] = {
      {"files/a.png", "below the base", true},
      {" /v1/files/a.png ", "from the root", true},
      {service.base() + "/v1/files/a.png", "from the root", true},
      {"/hop/0", "", false},  // a sixth redirect
      {"/hop/1", "five hops", true},
      {"/loop", "too many redirects downloading file from Brindlow", false},
      {"/nowhere", "redirect missing Location header", false},
      {"/gone", "not_found: no file", false},
      {"/over", "produced file exceeds size limit", false},
      {"/cut", "could not read file bytes", false},
      {"", "empty file URL", false},
      {"ht tp://x", "invalid file URL", false},
      {"http://127.0.0.2:" + service.port() + "/v1/files/a.png", "refusing insecure cross-origin file download", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto got = download(base, c.address);
    // An empty result marks the chain that is one redirect too long.
    if (c.result.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), "too many redirects downloading file from Brindlow");
      continue;
    }
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? *got : got.error().full());
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.result);
  }
  // Kept out of the table because only its size is of interest.
  auto exact = download(base, "/exact");
  ASSERT_TRUE(exact.ok()) << exact.error().full();
  EXPECT_EQ(exact->size(), 26'214'400u);
  // The requests recorded here went to the service's own origin, so the key belongs on each of
  // them, redirected ones included.
  for (const auto& r : service.requests())
    EXPECT_EQ(r.header("Authorization"), "Bearer bk_turnkey99") << r.path;
}

// A file the service links on another host, reached by a redirect, comes
// over TLS verified against the trusted authorities and without the
// service's key; a host no authority vouches for gives nothing.
TEST_F(ChatTurn, FilesOnAnotherHostComeOverVerifiedTls) {
  testing::TestPki pki(home.root());
  testing::ScopedEnv env;
  // Must be set before a download builds its client, so that the test authority is among those it
  // trusts.
  env.set("SSL_CERT_FILE", pki.ca().string());
  BrindlowStandIn files(home.root() / "files", BrindlowStandIn::Tls{"127.0.0.2", pki.dir / "server.pem",
                                                                     pki.dir / "server.key"});
  BrindlowStandIn untrusted(home.root() / "untrusted", BrindlowStandIn::Tls{"127.0.0.2", pki.dir / "other.pem",
                                                                             pki.dir / "other.key"});
  files.answer("GET /out/report.pdf", R"({"body":"%PDF report"})");
  untrusted.answer("GET /out/report.pdf", R"({"body":"never"})");
  // The first request stays with the service; only the redirect leads to the other host, and that
  // is where the key has to be dropped.
  service.answer("GET /api/files/report.pdf",
                 R"({"status":302,"headers":[["Location",")" + files.base() + R"(/out/report.pdf"]]})");
  // This service is itself on a loopback address, so a file host on a local address is acceptable;
  // the next test has a public service, where it is not.
  const std::string base = service.base() + "/api";

  auto got = download(base, "files/report.pdf");
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(*got, "%PDF report");
  ASSERT_EQ(files.requests().size(), 1u);
  // The path was asked for once and without the header that the service itself would get.
  EXPECT_EQ(files.requests()[0].header("Authorization"), "");

  auto refused = download(base, untrusted.base() + "/out/report.pdf");
  EXPECT_FALSE(refused.ok());
  // The certificate is rejected during the handshake, so the request, with its path, is never
  // sent.
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(ChatTurn, AServiceOnAPublicHostGetsNoFilesFromThisNetwork) {
  // The service is never reached: each address is refused before or at
  // its connection, the mapped form only once it is connected to.
  const std::string public_base = "https://agents.example";
  const std::string addresses[] = {
      "https://127.0.0.1:" + service.port() + "/f",
      "https://printer.local/f",
      "https://[::ffff:127.0.0.1]:" + service.port() + "/f",
  };
  for (const auto& a : addresses) {
    SCOPED_TRACE(a);
    auto got = download(public_base, a);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "refusing cross-origin download from local or private host");
  }
  EXPECT_TRUE(service.requests().empty());
}

// A public-looking name that resolves to this network is judged by the
// address it resolves to: inside a mount namespace whose /etc/hosts maps
// the name to 127.0.0.2, a file host there gets no request.
TEST_F(ChatTurn, APublicLookingNameResolvingHereGetsNoRequest) {
  // The variable marks the inner run. Without it this process only prepares the namespace and
  // starts the test again inside; the checks on the download are made there.
  if (!std::getenv("MIRVANE_HOSTS_NS")) {
    // Tries the same unshare options with a command that does nothing, so a system that forbids
    // user namespaces skips the test rather than failing it.
    platform::ProcessSetup probe{{"unshare", "-rm", "true"}};
    auto can = platform::run_capture(probe, {}, std::chrono::seconds(30));
    if (!can.ok() || can->status.code != 0) GTEST_SKIP() << "no user namespaces here";
    const auto hosts = home.root() / "hosts";
    ASSERT_TRUE(base::write_file_atomic(hosts, "127.0.0.1 localhost\n127.0.0.2 files.example.com\n").ok());
    // Resolved here, because within the shell /proc/self/exe would name the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The paths and the filter are passed as arguments after the "sh" that fills $0, so they need
    // no quoting inside the script. exec replaces the shell, and the exit code is then that of the
    // test program.
    platform::ProcessSetup setup{{"unshare", "-rm", "sh", "-c",
                                  "mount --bind \"$1\" /etc/hosts && exec \"$2\" --gtest_filter=\"$3\"", "sh",
                                  hosts.string(), self, "ChatTurn.APublicLookingNameResolvingHereGetsNoRequest"}};
    setup.env["MIRVANE_HOSTS_NS"] = "1";
    auto run = platform::run_capture(setup, {}, std::chrono::seconds(300));
    ASSERT_TRUE(run.ok()) << run.error().full();
    EXPECT_EQ(run->status.code, 0) << run->out << run->err;
    // A skipped test also exits with 0, so the output is searched to make sure that the inner run
    // did its checks.
    EXPECT_EQ(run->out.find("[  SKIPPED ]"), std::string::npos) << run->out;
    return;
  }
  testing::TestPki pki(home.root());
  BrindlowStandIn files(home.root() / "files", BrindlowStandIn::Tls{"127.0.0.2", pki.dir / "server.pem",
                                                                     pki.dir / "server.key"});
  files.answer("GET /f", R"({"body":"from the local network"})");
  auto got = download("https://agents.example", "https://files.example.com:" + files.port() + "/f");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "refusing cross-origin download from local or private host");
  EXPECT_TRUE(files.requests().empty());
}

}  // namespace
}  // namespace mirvane::core
