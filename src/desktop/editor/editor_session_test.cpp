/*
 * Exercises the session against real temporary files and a scripted far device, without threads or
 * a window. Loop runs each job at once but queues its result, so a case can look at the state
 * between a request and its result, or destroy the session in that gap. The usual order is open,
 * drain, edit or change the file, act, drain, then compare the model, the disk and the recorded
 * calls. Results have no effect until drain runs.
 */
#include "desktop/editor/editor_session.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace mirvane::desktop {
namespace {
namespace fs = std::filesystem;
namespace codec = base::codec;

// Jobs run at once on the test's thread; their results wait in a queue
// until the test lets the "UI thread" take them.
struct Loop {
  std::deque<std::function<void()>> posted;
  // One caller serves as both device_call and service_call, so a FarDevice records size checks,
  // reads and writes in a single ordered list.
  EditorIo io(DeviceCall call = {}) {
    return EditorIo{[](std::function<void()> job) { job(); },
                    [this](std::function<void()> f) { posted.push_back(std::move(f)); }, call, call};
  }
  void drain() {
    // A result may queue another one, as an accepted overwrite does when it starts the second save
    // round; the loop runs until those are taken too.
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }
};

// A scripted far device: "fs.stat" answers with `probe`, "fs.read" with
// `content`; every call is recorded.
struct FarDevice {
  std::vector<std::pair<std::string, codec::Value>> calls;
  base::Result<codec::Value> probe = codec::Value();
  std::string content;
  std::optional<std::string> write_error;
  DeviceCall caller() {
    // The caller holds a pointer to this object, so the FarDevice must outlive the session that
    // uses it.
    return [this](const std::string&, std::string method, codec::Value params) -> base::Result<codec::Value> {
      calls.emplace_back(method, params);
      if (method == "fs.stat") return probe;
      if (method == "fs.read") {
        codec::Value v = codec::Value::object();
        v.set("content_base64", base::base64_encode(content));
        return v;
      }
      // Methods other than the two above, in these cases fs.write, succeed unless write_error is
      // set.
      if (write_error) return base::Error(*write_error);
      return codec::Value::object();
    };
  }
};

codec::Value stat_reply(const char* json) { return codec::parse(json).value(); }

std::vector<std::string> methods(const FarDevice& d) {
  std::vector<std::string> out;
  for (const auto& c : d.calls) out.push_back(c.first);
  return out;
}

TEST(EditorSession, LocalFilesLoadInTheBackgroundAndSaveWithTheDiskCheck) {
  testing::TempDir dir;
  const fs::path f = dir.path() / "main.rs";
  // The CRLF ending matters: the editor's text has plain line feeds, and the saves below must
  // bring the CRLF back.
  std::ofstream(f, std::ios::binary) << "fn main() {}\r\n";
  Loop loop;
  EditorSession s(loop.io());
  std::vector<std::string> asked;
  bool overwrite = false;
  s.ask_overwrite = [&](const std::string& name, std::function<void(bool)> answer) {
    asked.push_back(name);
    answer(overwrite);
  };
  std::vector<std::string> failures;
  s.report_failure = [&](const std::string& t) { failures.push_back(t); };

  s.open_file(std::nullopt, f);
  // The job has already run here, but its result still waits in the queue, so the entry is
  // loading.
  EXPECT_EQ(s.files().files()[0].view, OpenFile::View::loading);
  loop.drain();
  ASSERT_EQ(s.files().files()[0].view, OpenFile::View::editor);
  EXPECT_EQ(s.files().files()[0].text, "fn main() {}\n");

  // An outside writer changed the file: the save asks; Cancel keeps it dirty.
  s.files().note_edit(0);
  std::ofstream(f, std::ios::binary) << "agent's change\n";
  // Sets a time far from the one recorded at the read. Without it, two writes in quick succession
  // could carry the same time and the change might go unseen.
  ASSERT_EQ(std::system(("touch -d '2001-01-01' " + f.string()).c_str()), 0);
  s.save(0, "mine\n");
  loop.drain();
  EXPECT_EQ(asked, std::vector<std::string>{"main.rs"});
  EXPECT_EQ(*base::read_file(f), "agent's change\n");
  EXPECT_TRUE(s.files().files()[0].dirty);

  overwrite = true;
  s.save(0, "mine\n");
  loop.drain();
  EXPECT_EQ(*base::read_file(f), "mine\r\n");
  EXPECT_FALSE(s.files().files()[0].dirty);
  // Saved again without a change on disk: no question.
  s.save(0, "mine again\n");
  loop.drain();
  // Two questions in total: the cancelled save and the overwritten one. The save after them finds
  // the stamp left by the session's own write.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(*base::read_file(f), "mine again\r\n");

  // A file deleted meanwhile is written again without a question.
  fs::remove(f);
  s.save(0, "back\n");
  loop.drain();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(*base::read_file(f), "back\r\n");

  // A failing write reports and keeps the mark.
  s.files().note_edit(0);
  fs::remove(f);
  // A directory in the file's place makes the write fail. Overwrite is still true here, so even a
  // question would not stop the attempt.
  fs::create_directory(f);
  s.save(0, "x");
  loop.drain();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("Failed to save " + f.string() + ": ", 0), 0u) << failures[0];
  EXPECT_TRUE(s.files().files()[0].dirty);
}

TEST(EditorSession, ReloadsPickUpOutsideChangesKeepingDirtyFiles) {
  testing::TempDir dir;
  const fs::path clean = dir.path() / "clean.txt";
  const fs::path dirty = dir.path() / "dirty.txt";
  std::ofstream(clean) << "v1\n";
  std::ofstream(dirty) << "v1\n";
  Loop loop;
  EditorSession s(loop.io());
  s.open_file(std::nullopt, clean);
  s.open_file(std::nullopt, dirty);
  loop.drain();
  // Marks the second file as edited; it must keep v1 while the first one takes v2.
  s.files().note_edit(1);
  std::ofstream(clean) << "v2\n";
  std::ofstream(dirty) << "v2\n";
  for (const auto& p : {clean, dirty}) ASSERT_EQ(std::system(("touch -d '2002-02-02' " + p.string()).c_str()), 0);
  s.reload_changed_files();
  loop.drain();
  EXPECT_EQ(s.files().files()[0].text, "v2\n");
  EXPECT_EQ(s.files().files()[1].text, "v1\n");
  // Became binary: the editor keeps its text.
  std::ofstream(clean, std::ios::binary) << std::string("a\0b", 3);
  ASSERT_EQ(std::system(("touch -d '2003-03-03' " + clean.string()).c_str()), 0);
  s.reload_changed_files();
  loop.drain();
  EXPECT_EQ(s.files().files()[0].text, "v2\n");
}

TEST(EditorSession, OtherDevicesAskTheSizeFirst) {
  struct Case {
    const char* name;
    base::Result<codec::Value> probe = codec::Value();
    std::string shown;
    bool read;
  };
  // Each row gives the size reply, what the tab then shows, and whether the read follows. 9000000
  // bytes is above the limit, so the file is refused after one call. A reply without a usable size
  // does not refuse the file, while a failed call ends the opening with its own error.
  const Case cases[] = {
      {"size", stat_reply(R"({"exists":true,"is_file":true,"size":1234})"), "fn x() {}\n", true},
      {"over", stat_reply(R"({"exists":true,"is_file":true,"size":9000000})"), "File is too large to open (8 MB)",
       false},
      // Left to the read, which tells in its own words.
      {"missing", stat_reply(R"({"exists":false})"), "fn x() {}\n", true},
      {"no size", stat_reply(R"({"exists":true,"size":"big"})"), "fn x() {}\n", true},
      {"odd reply", stat_reply(R"([])"), "fn x() {}\n", true},
      {"gone", base::Error("device gone"), "device gone", false},
  };
  for (const auto& c : cases) {
    FarDevice far;
    far.probe = c.probe;
    far.content = "fn x() {}\n";
    Loop loop;
    EditorSession s(loop.io(far.caller()));
    // The name starts with a dash to show that the path reaches the device unchanged, as the JSON
    // compared below confirms.
    s.open_file(std::string("far"), "/far/-odd.rs");
    loop.drain();
    const OpenFile& f = s.files().files().at(0);
    EXPECT_EQ(f.view == OpenFile::View::editor ? f.text : f.message, c.shown) << c.name;
    EXPECT_EQ(methods(far), c.read ? (std::vector<std::string>{"fs.stat", "fs.read"})
                                   : std::vector<std::string>{"fs.stat"})
        << c.name;
    ASSERT_FALSE(far.calls.empty());
    EXPECT_EQ(codec::to_json(far.calls[0].second).value(), R"({"path":"/far/-odd.rs"})") << c.name;
  }
}

TEST(EditorSession, OtherDevicesSaveThroughFsWrite) {
  FarDevice far;
  far.probe = stat_reply(R"({"exists":true,"size":3})");
  // The literal is split because a letter from a to f right after the last escape would be read as
  // part of it. The byte order mark and the CRLF must both survive the save.
  far.content = "\xEF\xBB\xBF" "a\r\n";
  Loop loop;
  EditorSession s(loop.io(far.caller()));
  std::vector<std::string> failures;
  s.report_failure = [&](const std::string& t) { failures.push_back(t); };
  s.open_file(std::string("far"), "/far/a.txt");
  loop.drain();
  s.files().note_edit(0);
  s.save(0, "b\n");
  loop.drain();
  // Size check, read and write: no second size check comes before the write, since remote saves
  // skip the conflict check.
  ASSERT_EQ(far.calls.size(), 3u);
  EXPECT_EQ(far.calls[2].first, "fs.write");
  EXPECT_EQ(far.calls[2].second.find("path")->as_string(), "/far/a.txt");
  EXPECT_EQ(far.calls[2].second.find("content_base64")->as_string(), base::base64_encode("\xEF\xBB\xBF" "b\r\n"));
  EXPECT_FALSE(s.files().files()[0].dirty);

  far.write_error = "device gone";
  s.files().note_edit(0);
  s.save(0, "c\n");
  loop.drain();
  // The failed write leaves the edit mark in place, so the text still counts as unsaved.
  EXPECT_TRUE(s.files().files()[0].dirty);
  EXPECT_EQ(failures, std::vector<std::string>{"Failed to save /far/a.txt: device gone"});
}

TEST(EditorSession, ResultsAfterTheSessionIsGoneAreDropped) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "a") << "x";
  Loop loop;
  {
    EditorSession s(loop.io());
    // The read has run by the end of this block, but its result is still queued when the session
    // is destroyed.
    s.open_file(std::nullopt, dir.path() / "a");
  }
  loop.drain();  // must not touch the destroyed session
  SUCCEED();
}

}  // namespace
}  // namespace mirvane::desktop
