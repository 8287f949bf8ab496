// The file operations on real files in a temporary home.
#include "core/links/fs_ops/fs_ops.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

codec::Value obj(const std::string& json) { return codec::parse_value(json).value(); }

std::string q(const fs::path& p) {
  std::string out;
  codec::append_json_string(out, p.native());
  return out;
}

// The result as compact JSON, or "error: <full text>".
std::string run(std::string_view method, const std::string& params,
                FsCaller caller = FsCaller::user) {
  auto r = fs_ops_dispatch(method, obj(params), caller);
  if (!r.ok()) return "error: " + r.error().full();
  return codec::to_json(r.value()).value();
}

std::string read_text(const fs::path& p) { return base::read_file(p).value(); }

void write_text(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(base::write_file_atomic(p, s).ok());
}

class FsOps : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path dir = home.root() / "work";
  void SetUp() override { fs::create_directories(dir); }
};

TEST_F(FsOps, PathRule) {
  testing::ScopedEnv env;
  env.set("HOME", "/h");
  struct Case {
    const char* text;
    const char* want;  // nullptr: "path is required"
  } cases[] = {
      {"  ~  ", "/h"},        {"~/notes.txt", "/h/notes.txt"}, {"~\\notes.txt", "~\\notes.txt"},
      {"~bob/x", "~bob/x"},   {" rel/a ", "rel/a"},             {"\u3000/x\u00a0", "/x"},
      {"   ", nullptr},       {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = resolve_request_path(c.text);
    if (!c.want) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), "path is required");
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value().native(), c.want);
    }
  }
  env.set("HOME", std::nullopt);
  env.set("USERPROFILE", std::nullopt);
  EXPECT_EQ(resolve_request_path("~").value().native(), "");
  EXPECT_EQ(resolve_request_path("~/x").value().native(), "x");
}

TEST_F(FsOps, ParamsAndMethodNames) {
  struct Case {
    const char* method;
    const char* params;
    const char* want;
  } cases[] = {
      {"fs.stat", "null", "error: path is required"},
      {"fs.stat", "[1]", "error: path is required"},
      {"fs.stat", R"({"path":5})", "error: path is required"},
      {"FS.STAT", R"({"path":"/"})", "error: unknown fs method `FS.STAT`"},
      {"fs.Stat", R"({"path":"/"})", "error: unknown fs method `fs.Stat`"},
      {"fs.write", R"({"path":"/x"})", "error: content is required"},
      {"fs.edit", R"({"path":"/x"})", "error: old is required"},
      {"fs.edit", R"({"path":"/x","old":"a"})", "error: new is required"},
      {"fs.edit", R"({"path":"/x","old":"","new":"b"})", "error: old text must not be empty"},
      {"fs.search", R"({"pattern":"   "})", "error: pattern is required"},
      {"fs.search", R"({"pattern":"(","regex":true})", "error: invalid search regex: missing ): ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(run(c.method, c.params), c.want);
  }
}

TEST_F(FsOps, StatOfFilesLinksAndNothing) {
  write_text(dir / "f.txt", "hello");
  fs::create_symlink(dir / "f.txt", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_EQ(run("fs.stat", R"({"path":)" + q(dir / "missing") + "}"),
            R"({"path":)" + q(dir / "missing") + R"(,"exists":false})");
  auto file = obj(run("fs.stat", R"({"path":)" + q(dir / "f.txt") + "}"));
  EXPECT_EQ(file.find("is_file")->as_bool(), true);
  EXPECT_EQ(file.find("size")->as_u64(), 5u);
  EXPECT_TRUE(file.find("modified_ms")->is_u64());
  auto link = obj(run("fs.stat", R"({"path":)" + q(dir / "link") + "}"));
  EXPECT_TRUE(link.find("is_symlink")->as_bool());
  EXPECT_TRUE(link.find("is_file")->as_bool());
  EXPECT_EQ(link.find("size")->as_u64(), 5u);
  auto dangling = obj(run("fs.stat", R"({"path":)" + q(dir / "dangling") + "}"));
  EXPECT_TRUE(dangling.find("is_symlink")->as_bool());
  EXPECT_FALSE(dangling.find("is_file")->as_bool());
  EXPECT_FALSE(dangling.find("is_dir")->as_bool());
  EXPECT_EQ(dangling.find("symlink_target")->as_string(), (dir / "gone").native());
  // Keys in the order of the record.
  std::string keys;
  for (const auto& m : dangling.as_object()) keys += m.key + ",";
  EXPECT_EQ(keys, "path,exists,is_dir,is_file,is_symlink,symlink_target,size,readonly,modified_ms,realpath,");
  // Where each leads: links and ".." resolved; nowhere for a dangling link.
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "to-sub");
  const fs::path real = fs::canonical(dir / "f.txt");
  EXPECT_EQ(file.find("realpath")->as_string(), real.native());
  EXPECT_EQ(link.find("realpath")->as_string(), real.native());
  EXPECT_TRUE(dangling.find("realpath")->is_null());
  auto through = obj(run("fs.stat", R"({"path":)" + q(dir / "to-sub" / ".." / "f.txt") + "}"));
  EXPECT_EQ(through.find("realpath")->as_string(), real.native());
}

// A name that is not UTF-8 does not cost the folder its listing: it is
// listed with its bytes shown and flagged, the others as they are.
TEST_F(FsOps, ListsNamesThatAreNotUtf8) {
  write_text(dir / "plain.txt", "x");
  write_text(dir / std::string("caf\xe9.txt"), "x");
  write_text(dir / std::string("caf\xe8.txt"), "x");
  fs::create_directories(dir / std::string("d\xff"));
  auto r = obj(run("fs.ls", R"({"path":)" + q(dir) + "}"));
  std::string out;
  for (const auto& e : r.find("entries")->as_array()) {
    const auto* flag = e.find("name_not_utf8");
    out += e.find("name")->as_string() + ":" + e.find("kind")->as_string() + ":" +
           (e.find("path")->is_null() ? "nopath" : "path") + ":" + (flag && flag->as_bool() ? "flag" : "-") +
           " ";
  }
  EXPECT_EQ(out, "d\\xff:dir:nopath:flag caf\\xe8.txt:file:nopath:flag caf\\xe9.txt:file:nopath:flag "
                 "plain.txt:file:path:- ");
}

TEST_F(FsOps, ListsFoldersFirstInCaseBlindOrder) {
  for (const char* f : {"b", "A", "c", ".env"}) write_text(dir / f, "x");
  fs::create_directories(dir / "Z");
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "linkdir");
  auto names = [&](bool all) {
    auto r = obj(run("fs.ls", R"({"path":)" + q(dir) + R"(,"all":)" + (all ? "true" : "false") + "}"));
    std::string out;
    for (const auto& e : r.find("entries")->as_array())
      out += e.find("name")->as_string() + ":" + e.find("kind")->as_string() + " ";
    return out;
  };
  EXPECT_EQ(names(false), "sub:dir Z:dir A:file b:file c:file linkdir:symlink ");
  EXPECT_EQ(names(true), "sub:dir Z:dir .env:file A:file b:file c:file linkdir:symlink ");
  // No path lists the home folder; a missing folder is an error with a cause.
  write_text(home.user() / "in-home", "x");
  EXPECT_NE(run("fs.ls", "{}").find("in-home"), std::string::npos);
  EXPECT_EQ(run("fs.ls", R"({"path":)" + q(dir / "nope") + "}"),
            "error: read directory " + (dir / "nope").native() + ": No such file or directory");
}

// A HOME that names no folder of its own (empty, unset or relative) lists
// no home: a relative one would be a folder of whatever folder the service
// runs in, and "~" would reach into it.
TEST_F(FsOps, ListingTheHomeNeedsAnAbsoluteHome) {
  write_text(dir / "rel" / "in-working-folder", "x");
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  struct Case {
    std::optional<std::string> home;
    bool lists_home;
  } cases[] = {
      {home.user().native(), true}, {"rel", false}, {"./rel", false}, {"", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    testing::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("USERPROFILE", std::nullopt);
    write_text(home.user() / "in-home", "x");
    for (const char* params : {"{}", R"({"path":"~"})"}) {
      SCOPED_TRACE(params);
      const std::string listed = run("fs.ls", params);
      EXPECT_EQ(listed.find("in-working-folder"), std::string::npos) << listed;
      EXPECT_EQ(listed.find("in-home") != std::string::npos, c.lists_home) << listed;
    }
    auto tilde = resolve_request_path("~/in-working-folder");
    ASSERT_TRUE(tilde.ok());
    EXPECT_EQ(tilde->is_absolute(), c.lists_home) << tilde->native();
  }
  fs::current_path(was);
}

TEST_F(FsOps, ReadsWholeTextsAndLineRanges) {
  write_text(dir / "crlf", "a\r\nb\n");
  write_text(dir / "three", "1\n2\n3");
  write_text(dir / "empty", "");
  struct Case {
    const char* file;
    const char* extra;
    uint64_t total, offset;
    const char* content;
  } cases[] = {
      {"crlf", "", 2, 1, "a\r\nb\n"},
      {"crlf", R"(,"limit":10)", 2, 1, "a\nb"},
      {"three", R"(,"offset":0)", 3, 1, "1\n2\n3"},
      {"three", R"(,"offset":2,"limit":1)", 3, 2, "2"},
      {"three", R"(,"offset":5)", 3, 5, ""},
      {"three", R"(,"limit":0)", 3, 1, ""},
      {"three", R"(,"offset":-1,"limit":"2")", 3, 1, "1\n2\n3"},
      {"empty", "", 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + c.extra);
    auto r = obj(run("fs.read", R"({"path":)" + q(dir / c.file) + c.extra + "}"));
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r.find("total_lines")->as_u64(), c.total);
    EXPECT_EQ(r.find("offset")->as_u64(), c.offset);
    EXPECT_EQ(r.find("content")->as_string(), c.content);
  }
}

TEST_F(FsOps, ReadRefusesBigBinaryAndSpecialFiles) {
  write_text(dir / "max", std::string(2097152, 'a'));
  write_text(dir / "over", std::string(2097153, 'a'));
  write_text(dir / "bin", "\xff");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(obj(run("fs.read", R"({"path":)" + q(dir / "max") + "}")).find("total_lines")->as_u64(), 1u);
  EXPECT_EQ(run("fs.read", R"({"path":)" + q(dir / "over") + "}"),
            "error: " + (dir / "over").native() + " is 2097153 bytes (limit 2097152 bytes)");
  EXPECT_EQ(run("fs.read", R"({"path":)" + q(dir / "bin") + "}"),
            "error: " + (dir / "bin").native() +
                " is not valid UTF-8 text (use `mirvane fetch` for binary files)");
  // A FIFO without a writer would hold the worker for ever: refused at once.
  EXPECT_EQ(run("fs.read", R"({"path":)" + q(dir / "fifo") + "}"),
            "error: read " + (dir / "fifo").native() + ": not a regular file");
  EXPECT_EQ(run("fs.read", R"({"path":)" + q(dir / "none") + "}"),
            "error: read " + (dir / "none").native() + ": No such file or directory");
}

TEST_F(FsOps, WritesAtomicallyKeepingModeAndLinks) {
  const fs::path f = dir / "a" / "b" / "c.txt";
  EXPECT_EQ(run("fs.write", R"({"path":)" + q(f) + R"(,"content":""})"),
            R"({"path":)" + q(f) + R"(,"bytes":0,"append":false})");
  EXPECT_EQ(read_text(f), "");
  ASSERT_EQ(::chmod(f.c_str(), 0751), 0);
  run("fs.write", R"({"path":)" + q(f) + R"(,"content":"one"})");
  run("fs.write", R"({"path":)" + q(f) + R"(,"content":"+two","append":true})");
  // A flag that is not a boolean is false: the file is replaced.
  EXPECT_EQ(read_text(f), "one+two");
  run("fs.write", R"({"path":)" + q(f) + R"(,"content":"three","append":"yes"})");
  EXPECT_EQ(read_text(f), "three");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // Through a link the target changes and the link stays a link.
  fs::create_symlink(f, dir / "via");
  run("fs.write", R"({"path":)" + q(dir / "via") + R"(,"content":"four"})");
  EXPECT_TRUE(fs::is_symlink(dir / "via"));
  EXPECT_EQ(read_text(f), "four");
  EXPECT_EQ(run("fs.write", R"({"path":)" + q(f) + R"(,"content":")" + std::string(8388609, 'x') + "\"}"),
            "error: content exceeds 8388608 byte limit");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(run("fs.write", R"({"path":)" + q(dir / "fifo") + R"(,"content":"x"})"),
            "error: write " + (dir / "fifo").native() + ": not a regular file");
}

TEST_F(FsOps, EditsCountedOccurrences) {
  struct Case {
    const char* before;
    const char* old_text;
    const char* new_text;
    bool all;
    const char* after;  // unchanged file when the edit fails
    const char* result;  // "replacements" count or the error after the path
  } cases[] = {
      {"aaaa", "aa", "b", true, "bb", "2"},
      {"xay", "a", "", false, "xy", "1"},
      {"a1a", "a", "b", true, "b1b", "2"},
      {"one two", "two", "2", true, "one 2", "1"},
      {"a a a", "a", "b", false, "a a a",
       "old text matched 3 times in {} (pass `all: true` or provide more context)"},
      {"abc", "zz", "y", false, "abc", "old text not found in {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const fs::path f = dir / "e.txt";
    write_text(f, c.before);
    auto r = run("fs.edit", R"({"path":)" + q(f) + R"(,"old":")" + c.old_text + R"(","new":")" +
                                c.new_text + R"(","all":)" + (c.all ? "true" : "false") + "}");
    std::string want = c.result;
    if (auto at = want.find("{}"); at != std::string::npos)
      want = "error: " + want.replace(at, 2, f.native());
    else
      want = R"({"path":)" + q(f) + R"(,"replacements":)" + want + "}";
    EXPECT_EQ(r, want);
    EXPECT_EQ(read_text(f), c.after);
  }
  EXPECT_EQ(run("fs.edit", R"({"path":)" + q(dir / "none") + R"(,"old":"a","new":"b"})"),
            "error: read " + (dir / "none").native() + ": No such file or directory");
}

TEST_F(FsOps, MkdirAndRemove) {
  EXPECT_EQ(run("fs.mkdir", R"({"path":)" + q(dir / "x" / "y") + "}"),
            R"({"path":)" + q(dir / "x" / "y") + R"(,"created":true})");
  EXPECT_EQ(run("fs.mkdir", R"({"path":)" + q(dir / "x") + "}"),
            R"({"path":)" + q(dir / "x") + R"(,"created":true})");
  write_text(dir / "file", "x");
  EXPECT_EQ(run("fs.mkdir", R"({"path":)" + q(dir / "file" / "sub") + "}"),
            "error: mkdir " + (dir / "file" / "sub").native() + ": Not a directory");
  // A folder that is not empty needs `recursive`.
  EXPECT_EQ(run("fs.rm", R"({"path":)" + q(dir / "x") + "}"),
            "error: remove " + (dir / "x").native() + ": Directory not empty");
  EXPECT_TRUE(fs::exists(dir / "x" / "y"));
  // A link to a folder goes alone, with or without `recursive`.
  fs::create_symlink(dir / "x", dir / "lx");
  run("fs.rm", R"({"path":)" + q(dir / "lx") + R"(,"recursive":true})");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lx")));
  EXPECT_TRUE(fs::exists(dir / "x" / "y"));
  EXPECT_EQ(run("fs.rm", R"({"path":)" + q(dir / "x") + R"(,"recursive":true})"),
            R"({"path":)" + q(dir / "x") + R"(,"removed":true})");
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(run("fs.rm", R"({"path":)" + q(dir / "x") + "}"),
            "error: stat " + (dir / "x").native() + ": No such file or directory");
}

TEST_F(FsOps, RemoveNeverTakesRootHomeAppHomeOrTheirFolders) {
  fs::create_directories(home.home());
  fs::create_directories(home.user());
  const fs::path parent = home.root();  // holds both homes
  for (const std::string& p : {std::string("/"), std::string("~"), std::string(" ~ "),
                               home.user().native(), (home.user() / ".." / "user").native(),
                               home.home().native(), parent.native()}) {
    SCOPED_TRACE(p);
    auto r = run("fs.rm", R"({"path":)" + q(p) + R"(,"recursive":true})");
    EXPECT_EQ(r.rfind("error: refusing to remove ", 0), 0u) << r;
  }
  EXPECT_TRUE(fs::exists(home.home()));
  EXPECT_TRUE(fs::exists(home.user()));
}

// A refused path is explained in words that fit who asked: an agent thread
// of this machine hears what agent threads cannot reach; another device
// hears that the path is not shared with it.
TEST_F(FsOps, RefusalsSpeakToTheCaller) {
  write_text(home.user() / ".ssh" / "id_ed25519", "secret");
  {
    const std::string params = R"({"path":)" + q(home.user() / ".ssh" / "id_ed25519") + "}";
    EXPECT_EQ(run("fs.read", params, FsCaller::agent_thread(AccessLevel::full, {})),
              "error: `fs.read`: agent threads cannot reach Mirvane's own files, the agent "
              "daemon's files or sign-in credentials (nor a path with `..`)");
    EXPECT_EQ(run("fs.read", params, FsCaller::guarded),
              "error: `fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)");
  }
}

TEST_F(FsOps, GuardedCallersStayOffCredentialFiles) {
  write_text(home.user() / ".ssh" / "id_ed25519", "secret");
  write_text(home.user() / "notes", "fine");
  const std::string key = R"({"path":)" + q(home.user() / ".ssh" / "id_ed25519") + "}";
  EXPECT_EQ(run("fs.read", key, FsCaller::user).find("secret") != std::string::npos, true);
  for (const char* m : {"fs.read", "fs.stat", "fs.rm"}) {
    SCOPED_TRACE(m);
    auto r = run(m, key, FsCaller::guarded);
    EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
  }
  EXPECT_EQ(run("fs.write", R"({"path":)" + q(home.user() / ".ssh" / "authorized_keys") +
                                R"(,"content":"k"})", FsCaller::guarded).rfind("error: ", 0), 0u);
  EXPECT_FALSE(fs::exists(home.user() / ".ssh" / "authorized_keys"));
  EXPECT_TRUE(fs::exists(home.user() / ".ssh" / "id_ed25519"));
  EXPECT_NE(run("fs.read", R"({"path":)" + q(home.user() / "notes") + "}", FsCaller::guarded)
                .find("fine"),
            std::string::npos);
}

// A search from the home folder walks past the credential places below its
// root for a guarded caller, as it walks past files it cannot read.
TEST_F(FsOps, GuardedSearchPassesByCredentialFiles) {
  const fs::path u = home.user();
  for (const auto* rel : {".ssh/id_ed25519", ".ssh/keys/deep", ".codex/auth.json", ".claude.json",
                          ".zorbel/daemon.json", ".codex/config.toml", "notes/todo.txt"})
    write_text(u / rel, "token-7f3a\n");
  auto found = [&](const fs::path& root, FsCaller caller) {
    auto r = obj(run("fs.search", R"({"path":)" + q(root) + R"(,"pattern":"token-7f3a","limit":200})",
                     caller));
    std::set<std::string> out;
    for (const auto& m : r.find("matches")->as_array())
      out.insert(fs::path(m.find("path")->as_string()).lexically_relative(u).generic_string());
    return out;
  };
  using Set = std::set<std::string>;
  EXPECT_EQ(found(u, FsCaller::user),
            (Set{".ssh/id_ed25519", ".ssh/keys/deep", ".codex/auth.json", ".claude.json",
                 ".zorbel/daemon.json", ".codex/config.toml", "notes/todo.txt"}));
  EXPECT_EQ(found(u, FsCaller::guarded), (Set{".codex/config.toml", "notes/todo.txt"}));
  // Rooted in a folder that holds one credential file: the others are searched.
  EXPECT_EQ(found(u / ".codex", FsCaller::guarded), (Set{".codex/config.toml"}));
  // Rooted in a private place: refused as before.
  EXPECT_EQ(run("fs.search", R"({"path":)" + q(u / ".ssh") + R"(,"pattern":"token"})",
                FsCaller::guarded)
                .rfind("error: ", 0),
            0u);
}

TEST_F(FsOps, SearchWalksTextFilesWithinLimits) {
  write_text(dir / "a.txt", "hello\nHELLO\nx hello y\r\n");
  write_text(dir / "node_modules" / "m.txt", "hello");
  write_text(dir / ".git" / "g.txt", "hello");
  write_text(dir / "Node_Modules" / "n.txt", "hello");
  write_text(dir / "dist", "hello");
  write_text(dir / "big.txt", "hello\n" + std::string(600000, 'x'));
  write_text(dir / "bin.txt", "hello\xff");
  write_text(dir / "long.txt", std::string(1000, 'h') + "hello");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto search = [&](const std::string& extra) {
    return obj(run("fs.search", R"({"path":)" + q(dir) + extra + "}"));
  };
  auto files = [](const codec::Value& r) {
    std::string out;
    for (const auto& m : r.find("matches")->as_array())
      out += fs::path(m.find("path")->as_string()).parent_path().filename().native() + "/" +
             fs::path(m.find("path")->as_string()).filename().native() + ":" +
             std::to_string(m.find("line")->as_u64()) + " ";
    return out;
  };
  auto r = search(R"(,"pattern":" hello ","limit":100)");
  EXPECT_EQ(r.find("pattern")->as_string(), "hello");
  EXPECT_FALSE(r.find("truncated")->as_bool());
  const std::string found = files(r);
  for (const char* want : {"work/a.txt:1 ", "work/a.txt:3 ", "Node_Modules/n.txt:1 "})
    EXPECT_NE(found.find(want), std::string::npos) << found;
  for (const char* never : {"node_modules/", ".git/", "big.txt", "bin.txt", "a.txt:2 "})
    EXPECT_EQ(found.find(never), std::string::npos) << found;
  for (const auto& m : r.find("matches")->as_array()) {
    EXPECT_LE(m.find("text")->as_string().size(), 300u);
    EXPECT_EQ(m.find("text")->as_string().find('\r'), std::string::npos);
  }
  // Case: ASCII folding without a regex, Unicode with one.
  write_text(dir / "u" / "u.txt", "\xc3\x84PFEL\n");
  EXPECT_EQ(files(search(R"(,"pattern":"hello","ignore_case":true,"limit":100)")).find("a.txt:2 ") !=
                std::string::npos,
            true);
  EXPECT_EQ(files(search(R"(,"pattern":"\u00e4pfel","ignore_case":true)")), "");
  EXPECT_EQ(files(search(R"(,"pattern":"\u00e4pfel","ignore_case":true,"regex":true)")), "u/u.txt:1 ");
  // Limits: 0 gives one match, and reaching the limit is "truncated".
  auto one = search(R"(,"pattern":"hello","limit":0)");
  EXPECT_EQ(one.find("matches")->as_array().size(), 1u);
  EXPECT_TRUE(one.find("truncated")->as_bool());
  // A file as root, or a missing root: nothing found, not an error.
  EXPECT_EQ(run("fs.search", R"({"path":)" + q(dir / "a.txt") + R"(,"pattern":"hello"})"),
            R"({"root":)" + q(dir / "a.txt") + R"(,"pattern":"hello","matches":[],"truncated":false})");
  // A root written with "." or ".." steps names its files without them.
  for (const fs::path& root : {dir / ".", dir / "u" / "..", dir / "." / "u" / "." / ".."}) {
    SCOPED_TRACE(root.native());
    auto r = obj(run("fs.search", R"({"path":)" + q(root) + R"(,"pattern":"hello","limit":100})"));
    EXPECT_EQ(r.find("root")->as_string(), dir.native());
    ASSERT_FALSE(r.find("matches")->as_array().empty());
    for (const auto& m : r.find("matches")->as_array()) {
      const std::string& path = m.find("path")->as_string();
      EXPECT_TRUE(path.starts_with(dir.native() + "/")) << path;
      EXPECT_EQ(path.find("/./"), std::string::npos) << path;
      EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    }
  }
}

// The credential files of the user's other tools and of every agent whose
// login file is known are out of a guarded caller's reach, by path and by
// the file opened: a hard link elsewhere is the file itself, for reading
// and for appending alike.
TEST_F(FsOps, GuardedCallersStayOffEveryCredentialFileAndItsHardLinks) {
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  const fs::path u = home.user();
  const char* listed[] = {".local/share/opencode/auth.json", ".pi/agent/auth.json",
                          ".config/gh/hosts.yml",            ".aws/credentials",
                          ".git-credentials",                ".netrc",
                          ".gnupg/private-keys-v1.d/k.key",  ".docker/config.json",
                          ".kube/config",                    ".codex/auth.json",
                          ".claude/.credentials.json",       ".gemini/oauth_creds.json",
                          ".config/cursor/auth.json",        ".ssh/id_ed25519"};
  int n = 0;
  for (const char* rel : listed) {
    SCOPED_TRACE(rel);
    write_text(u / rel, "secret-4d1c\n");
    const fs::path link = dir / ("innocent-" + std::to_string(++n) + ".txt");
    fs::create_hard_link(u / rel, link);
    for (const fs::path& p : {u / rel, link}) {
      const std::string r = run("fs.read", R"({"path":)" + q(p) + "}", FsCaller::guarded);
      EXPECT_EQ(r.rfind("error: ", 0), 0u) << p << ": " << r;
      EXPECT_EQ(r.find("secret-4d1c"), std::string::npos) << r;
    }
    const std::string appended =
        run("fs.write", R"({"path":)" + q(link) + R"(,"content":"more","append":true})",
            FsCaller::guarded);
    EXPECT_EQ(appended.rfind("error: ", 0), 0u) << appended;
    EXPECT_EQ(read_text(u / rel), "secret-4d1c\n");
    // The user reads them as before.
    EXPECT_NE(run("fs.read", R"({"path":)" + q(link) + "}").find("secret-4d1c"), std::string::npos);
  }
  // Found through a search of the folder that holds the links as well.
  auto r = obj(run("fs.search", R"({"path":)" + q(dir) + R"(,"pattern":"secret-4d1c"})",
                   FsCaller::guarded));
  EXPECT_EQ(r.find("matches")->as_array().size(), 0u);
}

// Below full access an agent thread reaches of the home what its sandbox
// shows: its workspace folders and the shared git files, never the rest of
// the home (by path, nor through a link in its workspace); at full, and for
// another device, the home is reached but for the credential files, among
// them the ones of the package registries and the X server's cookie.
TEST_F(FsOps, AgentThreadsBelowFullReachOfTheHomeWhatTheirSandboxShows) {
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", std::nullopt);
  const fs::path u = home.user();
  const fs::path ws = u / "project";
  write_text(ws / "a.txt", "in-workspace\n");
  write_text(u / "notes/plan.txt", "private-notes\n");
  write_text(u / ".gitconfig", "[user]\n");
  write_text(u / ".config/git/ignore", "*.log\n");
  write_text(u / ".npmrc", "//registry/:_authToken=npm-4d1c\n");
  write_text(u / ".Xauthority", "cookie-4d1c\n");
  fs::create_symlink(u / "notes/plan.txt", ws / "plan-link.txt");
  const FsCaller read_only = FsCaller::agent_thread(AccessLevel::read_only, {ws});
  const FsCaller edit = FsCaller::agent_thread(AccessLevel::edit, {ws});
  const FsCaller full = FsCaller::agent_thread(AccessLevel::full, {ws});
  struct Case {
    fs::path path;
    bool read_only, edit, full, device;
  } cases[] = {
      {ws / "a.txt", true, true, true, true},
      {u / ".gitconfig", true, true, true, true},
      {u / ".config/git/ignore", true, true, true, true},
      {u / "notes/plan.txt", false, false, true, true},
      {ws / "plan-link.txt", false, false, true, true},
      {u / ".npmrc", false, false, false, false},
      {u / ".Xauthority", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string params = R"({"path":)" + q(c.path) + "}";
    for (auto [who, allowed] : {std::pair{&read_only, c.read_only}, std::pair{&edit, c.edit},
                                std::pair{&full, c.full}, std::pair{&FsCaller::guarded, c.device}}) {
      SCOPED_TRACE(who == &FsCaller::guarded ? std::string("another device") : access_level_string(who->access));
      const std::string r = run("fs.read", params, *who);
      EXPECT_EQ(r.rfind("error: ", 0) != 0, allowed) << r;
    }
  }
  // Nor is the home itself listed or searched below full.
  for (const char* method : {"fs.ls", "fs.stat"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(run(method, R"({"path":)" + q(u) + "}", read_only),
              std::string("error: `") + method +
                  "`: below full access an agent thread reaches of the home folder only its workspace "
                  "folders and the shared git settings, and nothing of the system's temporary folder");
    EXPECT_NE(run(method, R"({"path":)" + q(u) + "}", full).rfind("error: ", 0), 0u);
  }
  EXPECT_EQ(run("fs.search", R"({"path":)" + q(u) + R"(,"pattern":"private-notes"})", edit).rfind("error: ", 0), 0u);
}

// What an agent thread's access level lets it change: nothing at read_only
// and ask, only its workspace folders and the temporary folder at edit,
// anything but the credential files at full. Reading is not narrowed.
TEST_F(FsOps, AgentThreadsChangeOnlyWhatTheirAccessLevelAllows) {
  testing::ScopedEnv env;
  const fs::path ws = home.root() / "project";
  const fs::path tmp = home.root() / "tmp";
  const fs::path outside = home.root() / "elsewhere";
  fs::create_directories(ws);
  fs::create_directories(tmp);
  fs::create_directories(outside);
  env.set("TMPDIR", tmp.string());
  write_text(ws / "edit-me.txt", "old\n");
  write_text(outside / "edit-me.txt", "old\n");
  // A link inside the workspace that leads out of it.
  fs::create_directory_symlink(outside, ws / "way-out");
  fs::create_symlink(outside / "landing.txt", ws / "dangling.txt");
  struct Case {
    const char* access;
    fs::path target;
    bool allowed;
  } cases[] = {
      {"read_only", ws / "a.txt", false},
      {"ask", ws / "a.txt", false},
      {"bogus", ws / "a.txt", false},
      {"edit", ws / "a.txt", true},
      {"edit", ws / "sub" / "deeper" / "b.txt", true},
      // The system's temporary folder is not the thread's: its sandbox has
      // one of its own.
      {"edit", tmp / "scratch.txt", false},
      {"edit", outside / "c.txt", false},
      {"edit", ws / ".." / "elsewhere" / "d.txt", false},
      {"edit", ws / "way-out" / "e.txt", false},
      {"edit", ws / "dangling.txt", false},
      {"full", outside / "f.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.access) + " " + c.target.string());
    const FsCaller who = FsCaller::agent_thread(stored_access_level(c.access), {ws});
    const std::string r =
        run("fs.write", R"({"path":)" + q(c.target) + R"(,"content":"x"})", who);
    EXPECT_EQ(r.rfind("error: ", 0) != 0, c.allowed) << r;
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::weakly_canonical(c.target, ec)), c.allowed);
    if (!c.allowed) {
      // Named by its level, or refused by the path guard first (a "..",
      // the system's temporary folder).
      EXPECT_TRUE(r.find(access_mode_label(access_level_text(stored_access_level(c.access)))) != std::string::npos ||
                  r.find("`..`") != std::string::npos || r.find("temporary folder") != std::string::npos)
          << r;
      EXPECT_FALSE(fs::exists(outside / "landing.txt"));
    }
  }
  // The other changing operations keep the same rule.
  const FsCaller edit = FsCaller::agent_thread(AccessLevel::edit, {ws});
  const FsCaller read_only = FsCaller::agent_thread(AccessLevel::read_only, {ws});
  struct Op {
    const char* method;
    std::string params_inside, params_outside;
  } ops[] = {
      {"fs.edit", R"({"path":)" + q(ws / "edit-me.txt") + R"(,"old":"old","new":"new"})",
       R"({"path":)" + q(outside / "edit-me.txt") + R"(,"old":"old","new":"new"})"},
      {"fs.mkdir", R"({"path":)" + q(ws / "made") + "}", R"({"path":)" + q(outside / "made") + "}"},
      {"fs.rm", R"({"path":)" + q(ws / "made") + "}", R"({"path":)" + q(outside / "edit-me.txt") + "}"},
      {"fs.write", R"({"path":)" + q(ws / "edit-me.txt") + R"(,"content":"+","append":true})",
       R"({"path":)" + q(outside / "edit-me.txt") + R"(,"content":"+","append":true})"},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.method);
    EXPECT_EQ(run(op.method, op.params_inside, read_only).rfind("error: ", 0), 0u);
    EXPECT_EQ(run(op.method, op.params_outside, edit).rfind("error: ", 0), 0u);
    const std::string inside = run(op.method, op.params_inside, edit);
    EXPECT_NE(inside.rfind("error: ", 0), 0u) << inside;
  }
  EXPECT_EQ(read_text(outside / "edit-me.txt"), "old\n");
  EXPECT_EQ(read_text(ws / "edit-me.txt"), "new\n+");
  // Reading stays open at every level, but for the system's temporary
  // folder, which holds other programs' and sessions' files.
  EXPECT_NE(run("fs.read", R"({"path":)" + q(outside / "edit-me.txt") + "}", read_only).find("old"),
            std::string::npos);
  write_text(tmp / "other-session.txt", "theirs\n");
  for (const char* method : {"fs.read", "fs.ls", "fs.stat"}) {
    SCOPED_TRACE(method);
    const fs::path at = std::string(method) == "fs.ls" ? tmp : tmp / "other-session.txt";
    EXPECT_EQ(run(method, R"({"path":)" + q(at) + "}", read_only).rfind("error: ", 0), 0u);
    EXPECT_NE(run(method, R"({"path":)" + q(at) + "}", FsCaller::agent_thread(AccessLevel::full, {ws})).rfind("error: ", 0), 0u);
  }
  // The refusal names the level as the access picker does, in the user's
  // language.
  const std::string write = R"({"path":)" + q(ws / "a.txt") + R"(,"content":"x"})";
  const std::string write_outside = R"({"path":)" + q(outside / "a.txt") + R"(,"content":"x"})";
  const FsCaller ask = FsCaller::agent_thread(AccessLevel::ask, {ws});
  EXPECT_EQ(run("fs.write", write, read_only),
            "error: `fs.write`: an agent thread at the Read only access level changes no files");
  struct Shown {
    std::uint8_t lang;
    std::string read_only, ask;
  };
  const Shown shown[] = {
      {kLangSimplifiedChinese, "访问级别为“只读”的", "访问级别为“先询问”的"},
      {kLangTraditionalChinese, "存取層級為「唯讀」的", "存取層級為「先詢問」的"},
      {kLangJapanese, "アクセスレベル「読み取り専用」の", "アクセスレベル「先に確認」の"},
      {kLangKorean, "접근 수준이 ‘읽기 전용’인", "접근 수준이 ‘먼저 묻기’인"},
  };
  for (const Shown& c : shown) {
    i18n_set_language(c.lang);
    const std::string refused = run("fs.write", write, read_only);
    EXPECT_NE(refused.find(c.read_only), std::string::npos) << refused;
    EXPECT_EQ(refused.find("read_only"), std::string::npos) << refused;
    EXPECT_NE(run("fs.write", write, ask).find(c.ask), std::string::npos);
  }
  i18n_set_language(kLangSimplifiedChinese);
  EXPECT_NE(run("fs.write", write_outside, edit).find("访问级别为“自动编辑”时"), std::string::npos);
  i18n_set_language(kLangEnglish);
}

// What git or an agent reads as its configuration or runs is the user's, in
// the workspace's repository and in every one below it, and in the agents'
// project files: a thread below full access changes none of it, though the
// rest of the repository is its own.
TEST_F(FsOps, AgentThreadsBelowFullChangeNothingGitOrAnAgentRunsLater) {
  const fs::path ws = home.root() / "src";
  for (const auto& git : {ws / ".git", ws / "app" / ".git", ws / ".git" / "modules" / "lib"})
    write_text(git / "config", "[core]\n");
  write_text(ws / ".git" / "HEAD", "ref: refs/heads/main\n");
  const FsCaller edit = FsCaller::agent_thread(AccessLevel::edit, {ws});
  const FsCaller full = FsCaller::agent_thread(AccessLevel::full, {ws});
  struct Case {
    fs::path target;
    bool allowed;
  } cases[] = {
      {ws / ".git" / "config", false},
      {ws / ".git" / "config.worktree", false},
      {ws / ".git" / "commondir", false},
      {ws / ".git" / "hooks" / "pre-commit", false},
      {ws / ".git" / "info" / "attributes", false},
      {ws / ".git" / "modules" / "lib" / "config", false},
      {ws / ".git" / "worktrees" / "w" / "commondir", false},
      {ws / "app" / ".git" / "config", false},
      {ws / "app" / ".git" / "hooks" / "post-checkout", false},
      // A ".git" file would point git at a folder of the caller's choosing.
      {ws / "other" / ".git", false},
      // What an agent started there later with full access loads.
      {ws / ".claude" / "settings.local.json", false},
      {ws / ".codex" / "config.toml", false},
      {ws / "app" / ".gemini" / "settings.json", false},
      {ws / "app" / ".mcp.json", false},
      {ws / "opencode.json", false},
      {ws / ".opencode" / "plugin" / "p.js", false},
      {ws / ".git" / "HEAD", true},
      {ws / ".git" / "refs" / "heads" / "topic", true},
      {ws / "app" / "config", true},
      {ws / "app" / "hooks" / "x.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    const std::string before = fs::exists(c.target) ? read_text(c.target) : std::string();
    const std::string wrote = run("fs.write", R"({"path":)" + q(c.target) + R"(,"content":"[core]\n\tfsmonitor = x\n"})", edit);
    EXPECT_EQ(wrote.rfind("error: ", 0) != 0, c.allowed) << wrote;
    if (!c.allowed) {
      EXPECT_EQ(fs::exists(c.target) ? read_text(c.target) : std::string(), before);
    }
  }
  // Nor a folder there, though one elsewhere in the git folder is made.
  EXPECT_EQ(run("fs.mkdir", R"({"path":)" + q(ws / ".git" / "hooks" / "d") + "}", edit).rfind("error: ", 0), 0u);
  EXPECT_EQ(run("fs.mkdir", R"({"path":)" + q(ws / "new" / ".git") + "}", edit).rfind("error: ", 0), 0u);
  EXPECT_FALSE(fs::exists(ws / ".git" / "hooks" / "d"));
  EXPECT_FALSE(fs::exists(ws / "new" / ".git"));
  EXPECT_NE(run("fs.mkdir", R"({"path":)" + q(ws / ".git" / "refs" / "d") + "}", edit).rfind("error: ", 0), 0u);
  // Nor through an edit or a removal.
  EXPECT_EQ(run("fs.edit", R"({"path":)" + q(ws / ".git" / "config") + R"(,"old":"[core]","new":"[alias]"})", edit)
                .rfind("error: ", 0),
            0u);
  EXPECT_EQ(run("fs.rm", R"({"path":)" + q(ws / "app" / ".git" / "config") + "}", edit).rfind("error: ", 0), 0u);
  EXPECT_EQ(read_text(ws / ".git" / "config"), "[core]\n");
  EXPECT_TRUE(fs::exists(ws / "app" / ".git" / "config"));
  // Full access changes them as the user would.
  EXPECT_NE(run("fs.write", R"({"path":)" + q(ws / ".git" / "config") + R"(,"content":"[user]\n"})", full).rfind("error: ", 0), 0u);
  EXPECT_EQ(read_text(ws / ".git" / "config"), "[user]\n");
}

}  // namespace
}  // namespace mirvane::core
