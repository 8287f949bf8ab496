/*
 * Runs the update path of the server build stage by stage against real files: checking the signed
 * release index, unpacking a downloaded archive, staging it beside the running executable, and
 * installing it over an old program. The archives are made with the system's tar, and the program
 * inside them is a small shell script that the unpacking code really starts to ask for its
 * version. Refusal cases check the error text and also that the folder they worked in holds no
 * leftovers. The pending update is state of the whole process, so the tests that set it begin by
 * checking that none is waiting.
 */
#include "core/links/server_updater/server_update.h"

#include "base/files.h"
#include "core/links/server_updater/updater.h"
#include "core/links/service_ctl/update_handoff.h"
#include "platform/process.h"
#include "signing_key.h"
#include "eventually.h"
#include "temp_home.h"
#include "zorbel/daemon/update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A failed command is recorded as a test failure but does not stop the caller, which goes on with
// an empty string. The error is read only when the expectation fails, because gtest evaluates the
// streamed text only then.
std::string run(std::vector<std::string> argv) {
  auto r = testing::SigningKey::run(std::move(argv));
  EXPECT_TRUE(r.ok()) << r.error().full();
  return r.ok() ? *r : std::string();
}

// The kernel needs the #! line at the very start of the file to run it as a program, so nothing
// may come before it.
std::string script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

// A package made with tar from the entries that `fill` puts in a folder.
std::string package(const fs::path& root, const std::function<void(const fs::path&)>& fill,
                    std::vector<std::string> members = {"mirvane", "mirvane-http.so", "mirvane-images.so",
                                                        "mirvane-secrets.so"}) {
  // The counter lives as long as the process, so each call gets its own folder and archive: the
  // first uses src1 and p1.tar.gz, the second src2 and p2.tar.gz. Files from one case therefore
  // cannot slip into the next.
  static int n = 0;
  const fs::path dir = root / ("src" + std::to_string(++n));
  fs::create_directories(dir);
  fill(dir);
  const fs::path out = root / ("p" + std::to_string(n) + ".tar.gz");
  // With -C the members are stored under the names given, such as mirvane, and not under the path
  // of the source folder. Only the listed members are packed, so a case can fill the folder
  // completely and still leave a file out of the archive.
  std::vector<std::string> argv = {"tar", "-czf", out.string(), "-C", dir.string()};
  argv.insert(argv.end(), members.begin(), members.end());
  run(argv);
  auto bytes = base::read_file(out);
  return bytes.ok() ? *bytes : std::string();
}

// gtest's fatal assertions return from the function they stand in, which is why this helper
// returns void. The default mode makes the file executable; cases about permissions pass their
// own.
void put(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0755)) {
  ASSERT_TRUE(base::write_file_atomic(p, text, static_cast<mode_t>(mode)).ok());
}

// The server build's modules, as a package carries them.
const std::vector<std::string> kModules = {"mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};

// The text of module `name` of a build.
std::string module_text(const std::string& name, const std::string& build) {
  // The prefix "mirvane-" has 8 characters and ".so" has 3. For mirvane-images.so, 17 characters
  // long, this takes 17 - 8 - 3 = 6 characters from position 8, which gives "images". A shorter
  // name than the prefix would make substr throw.
  const std::string kind = name.substr(8, name.size() - 8 - 3);  // "mirvane-<kind>.so"
  return kind + " module of the " + build + " build";
}

// The modules of a build, as a package carries them.
void put_module(const fs::path& d, const std::string& build = "new") {
  for (const auto& m : kModules) put(d / m, module_text(m, build));
}

// The digest is computed from the bytes given here, so a release made from the same bytes that are
// unpacked passes the checksum. To test a mismatch, make the release from one text and unpack
// another.
ServerRelease release_of(const std::string& bytes, std::string version = "0.1.45") {
  return ServerRelease{std::move(version), "http://store/p", zorbel::sha256_hex(bytes)};
}

// An unreadable file gives a fixed text in place of an error, so a comparison with the expected
// content fails and shows the reason, and scans over folders can go on.
std::string text_of(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? *r : std::string("(unreadable)");
}

// Counts the direct entries only: a folder counts as one, whatever it holds. The folder must
// exist, as the iterator throws otherwise.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Runs a table of archives through the same steps. Each case fills a source folder, names the
// members to pack and gives the start of the expected error, or an empty text when the archive
// must be accepted.
TEST(UnpackServerRelease, AcceptsOnlyAVerifiedRegularMemberOfTheRightVersion) {
  testing::TempDir root;
  const fs::path temp = root.path() / "tmp";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> fill;
    std::vector<std::string> members;
    std::string error;  // empty: accepted
  };
  const auto release = [](const fs::path& d) {
    put(d / "mirvane", script("echo 'mirvane 0.1.45'"));
    put_module(d);
  };
  // The full set of members, the program and its three modules, which an accepted archive must
  // hold.
  const std::vector<std::string> both = {"mirvane", "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};
  const std::vector<Case> cases = {
      {"the release", release, both, ""},
      {"the members in the other order", release,
       {"mirvane-secrets.so", "mirvane-images.so", "mirvane-http.so", "mirvane"}, ""},
      {"output with CRLF",
       [](const fs::path& d) {
         // The doubled backslashes reach the shell as \r\n, which printf turns into a carriage
         // return and a line feed. The version comparison has to ignore both at the end of the
         // output.
         put(d / "mirvane", script("printf 'mirvane 0.1.45\\r\\n'"));
         put_module(d);
       },
       both, ""},
      {"symlink member",
       [](const fs::path& d) {
         // tar stores the link itself and not the file it points to. The name is right and the
         // target would even run, yet the member must count as absent because it is not a regular
         // file.
         fs::create_symlink("/bin/true", d / "mirvane");
         put_module(d);
       },
       both, "the update archive contains no mirvane"},
      {"directory member",
       [](const fs::path& d) {
         fs::create_directories(d / "mirvane");
         put_module(d);
       },
       both, "the update archive contains no mirvane"},
      {"member not at the top",
       [](const fs::path& d) {
         // Packing the folder bin gives members such as bin/mirvane. A program below the top level
         // is refused as an archive that cannot be unpacked, not reported as a missing program.
         fs::create_directories(d / "bin");
         put(d / "bin" / "mirvane", script("echo 'mirvane 0.1.45'"));
         put_module(d / "bin");
       },
       {"bin"}, "cannot unpack the update archive"},
      {"the executable alone", release, {"mirvane"}, "the update archive contains no mirvane-http.so"},
      {"the module alone", release, {"mirvane-images.so"}, "the update archive contains no mirvane"},
      {"without the HTTP module", release, {"mirvane", "mirvane-images.so", "mirvane-secrets.so"},
       "the update archive contains no mirvane-http.so"},
      {"without the secrets module", release, {"mirvane", "mirvane-http.so", "mirvane-images.so"},
       "the update archive contains no mirvane-secrets.so"},
      {"a symlink module",
       [](const fs::path& d) {
         put(d / "mirvane", script("echo 'mirvane 0.1.45'"));
         put_module(d);
         fs::remove(d / "mirvane-images.so");
         // The good module is removed first because create_symlink fails when the name already
         // exists. As with the program, a link in a module's place counts as a missing module.
         fs::create_symlink("/etc/passwd", d / "mirvane-images.so");
       },
       both, "the update archive contains no mirvane-images.so"},
      {"a directory module",
       [](const fs::path& d) {
         put(d / "mirvane", script("echo 'mirvane 0.1.45'"));
         put_module(d);
         fs::remove(d / "mirvane-secrets.so");
         fs::create_directories(d / "mirvane-secrets.so");
       },
       both, "the update archive contains no mirvane-secrets.so"},
      {"a member the release does not have",
       [&](const fs::path& d) {
         // Starts from a complete, valid release, so the extra module is the only reason left for
         // refusing it. An archive must hold nothing beyond the release's own members.
         release(d);
         put(d / "mirvane-desktop.so", "desktop module");
       },
       {"mirvane", "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so", "mirvane-desktop.so"},
       "cannot unpack the update archive: it holds mirvane-desktop.so, which is no part of a release"},
      {"a module at a path",
       [](const fs::path& d) {
         put(d / "mirvane", script("echo 'mirvane 0.1.45'"));
         fs::create_directories(d / "lib");
         put_module(d / "lib");
       },
       {"mirvane", "lib/mirvane-images.so"}, "cannot unpack the update archive: it holds lib/mirvane-images.so"},
      {"capitalised name in the output",
       [](const fs::path& d) {
         // Only the capital letter differs from the expected output, which shows that the name is
         // compared with case and that the error quotes what the program printed.
         put(d / "mirvane", script("echo 'Mirvane 0.1.45'"));
         put_module(d);
       },
       both, "unexpected binary version: got 'Mirvane 0.1.45', expected 'mirvane 0.1.45'"},
      {"failing binary",
       [](const fs::path& d) {
         // The program starts but ends with status 3, which has a different error from a program
         // that cannot be started at all, the next case.
         put(d / "mirvane", script("exit 3"));
         put_module(d);
       },
       both, "the downloaded binary failed to run"},
      {"not executable",
       [](const fs::path& d) {
         // tar keeps the mode 0644, so the unpacked file has no execute bit. The script would
         // succeed if it were started, so the error comes from the failed start and not from its
         // result.
         put(d / "mirvane", script("exit 0"), fs::perms(0644));
         put_module(d);
       },
       both, "cannot verify the downloaded binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted case leaves its work folder behind. Without a fresh temp folder for each case,
    // the count of zero entries after a refusal would include the remains of earlier cases.
    fs::remove_all(temp);
    fs::create_directories(temp);
    const std::string bytes = package(root.path(), c.fill, c.members);
    auto got = unpack_server_release(bytes, release_of(bytes), temp);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().full();
      struct stat st {};
      ASSERT_EQ(::stat(got->work.c_str(), &st), 0);
      // The work folder holds a program that is about to be run, so its owner alone may read,
      // write or enter it.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(got->work.parent_path(), temp);
      EXPECT_TRUE(got->work.filename().string().starts_with("mirvane-update-"));
      EXPECT_EQ(got->exe, got->work / "mirvane");
      for (const auto& m : kModules) EXPECT_EQ(text_of(got->work / m), module_text(m, "new"));
    } else {
      ASSERT_FALSE(got.ok());
      // Compares the start only, because some errors go on with details that the table leaves out.
      EXPECT_TRUE(got.error().full().starts_with(c.error)) << got.error().full();
      EXPECT_EQ(entries(temp), 0u) << "the work folder stays";
    }
  }
}

// The one-second limit is passed in to keep the test short. Ending just the shell would not be
// enough, since the sleep it started would live on for up to 300 seconds.
TEST(UnpackServerRelease, AVersionRunPastTheLimitEndsWithItsProcessGroup) {
  testing::TempDir root;
  const fs::path temp = root.path() / "tmp";
  fs::create_directories(temp);
  // The file lies outside temp, so it does not disturb the check that temp is empty after the
  // refusal.
  const fs::path pid_file = root.path() / "sleeper.pid";
  // The new binary leaves a child behind in its group and never answers.
  const std::string bytes = package(root.path(), [&](const fs::path& d) {
    // The shell's $! is the process id of the sleep put in the background. The wait keeps the
    // shell itself running, so the version run can only end through the time limit.
    put(d / "mirvane", script("sleep 300 & echo $! > '" + pid_file.string() + "'; wait"));
    put_module(d);
  });
  auto got = unpack_server_release(bytes, release_of(bytes), temp, std::chrono::seconds(1));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().full(),
            "the downloaded binary failed to run: mirvane --version did not finish within 1 seconds");
  EXPECT_EQ(entries(temp), 0u) << "the work folder stays";
  auto pid_text = base::read_file(pid_file);
  ASSERT_TRUE(pid_text.ok());
  const pid_t sleeper = static_cast<pid_t>(std::stol(*pid_text));
  // A signalled process does not vanish at once, so the check is repeated for a while instead of
  // being made a single time.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(sleeper); }))
      << "the tool's child outlives the time limit";
}

TEST(UnpackServerRelease, ChecksTheDigestBeforeAnythingIsWritten) {
  testing::TempDir root;
  const std::string bytes =
      package(root.path(), [](const fs::path& d) {
        put(d / "mirvane", script("echo 'mirvane 0.1.45'"));
        put_module(d);
      });
  const fs::path temp = root.path() / "tmp";
  fs::create_directories(temp);
  // A digest written in capital letters must be accepted as well, so the comparison may not depend
  // on the case of the hex digits.
  ServerRelease upper = release_of(bytes);
  // toupper is defined only for values of unsigned char and EOF, so each character is converted
  // before the call.
  for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto ok = unpack_server_release(bytes, upper, temp);
  EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.error().full());

  // The accepted unpacking above left its work folder here; it has to go before the refusals below
  // can be checked for leaving nothing.
  fs::remove_all(temp);
  fs::create_directories(temp);
  // Both texts are checked against the digest of the good archive. The second is not gzip at all,
  // yet the error is the checksum's and not tar's, which shows that the digest is checked first.
  for (const std::string& tampered : {bytes + "x", std::string("not gzip")}) {
    auto got = unpack_server_release(tampered, release_of(bytes), temp);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full(), "the downloaded update is damaged (checksum mismatch)");
    EXPECT_EQ(entries(temp), 0u);
  }
  // The right digest of bytes that are no archive: tar refuses them.
  auto junk = unpack_server_release("not gzip", release_of("not gzip"), temp);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().full(), "cannot unpack the update archive");
  EXPECT_EQ(entries(temp), 0u);
}

// Signs one index with two keys and then varies the text, the signature or the key one at a time,
// so each refusal has a single cause.
TEST(ReleaseIndexSignature, VerifiesTheExactBytesWithTheConfiguredKey) {
  testing::TempDir root;
  testing::SigningKey key(root.path());
  fs::create_directories(root.path() / "other");
  testing::SigningKey other(root.path() / "other");
  ASSERT_FALSE(key.failure || other.failure) << key.failure.value_or(other.failure.value_or(""));
  const fs::path index = root.path() / "latest.txt";
  // The signature is made from this file while the check gets the text below, so the two must be
  // the same bytes, the final newline included.
  put(index, "version 0.1.45\n", fs::perms(0644));
  const std::string text = "version 0.1.45\n";
  auto signed_by_key = key.sign(index);
  auto signed_by_other = other.sign(index);
  ASSERT_TRUE(signed_by_key.ok() && signed_by_other.ok());
  const std::string sig = *signed_by_key;
  EXPECT_TRUE(verify_release_index(text, sig, key.public_b64).ok());
  // A newline after the signature is accepted, as a signature read from a text file ends with one.
  // The signed text has no such tolerance: the first case below adds one space and is refused.
  EXPECT_TRUE(verify_release_index(text, sig + "\n", key.public_b64).ok());
  const std::string refused = "cannot verify the release index: ";
  struct Case {
    std::string text, sig, key, error;
  };
  const std::vector<Case> cases = {
      {text + " ", sig, key.public_b64,
       "the release manifest's signature does not verify with the release key"},
      {text, *signed_by_other, key.public_b64,
       "the release manifest's signature does not verify with the release key"},
      {text, sig, other.public_b64, "the release manifest's signature does not verify with the release key"},
      {text, "", key.public_b64, "the release signature is malformed"},
      {text, "bm90IDY0IGJ5dGVz", key.public_b64, "the release signature is malformed"},
      {text, sig, "", "the configured release key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto s = verify_release_index(c.text, c.sig, c.key);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), refused + c.error);
  }
}

// Stages two updates in a row and takes the result. Only the second may come out, and a further
// take must find nothing, because taking empties the pending slot.
TEST(PendingUpdate, TheSecondInstallReplacesTheFirstAndStagesBesideTheExecutable) {
  EXPECT_FALSE(pending_update_take());
  testing::TempDir root;
  // Texts of this run alone: other tests may stage beside the same
  // executable meanwhile.
  const std::string build = "build of " + root.path().filename().string() + " ";
  for (int i = 0; i < 2; ++i) {
    const fs::path work = root.path() / ("work" + std::to_string(i));
    fs::create_directories(work);
    put(work / "mirvane", build + std::to_string(i));
    put_module(work, std::to_string(i));
    ASSERT_TRUE(set_pending_update({work, work / "mirvane"}).ok());
    EXPECT_FALSE(fs::exists(work)) << "the work folder is removed";
  }
  auto taken = pending_update_take();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(pending_update_take());
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe.ok());
  // The program and its module, staged together in a folder of their own
  // beside the executable.
  const fs::path folder = taken->parent_path();
  // The staged folder is compared with the resolved path of the executable, so the test also holds
  // when the program is started through a symbolic link.
  EXPECT_EQ(folder.parent_path(), fs::canonical(*exe).parent_path());
  EXPECT_TRUE(folder.filename().string().starts_with(".mirvane.update-"));
  EXPECT_EQ(taken->filename(), "mirvane");
  EXPECT_EQ(text_of(*taken), build + "1");
  EXPECT_EQ(text_of(folder / "mirvane-images.so"), "images module of the 1 build");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Both staged folders stay until the helper has run; the test removes them.
  std::vector<fs::path> staged;
  // The matching folders are collected first and removed afterwards, since removing entries during
  // the walk leaves it unspecified what the iterator still visits. The build text keeps folders of
  // other runs out of the count.
  for (const auto& e : fs::directory_iterator(folder.parent_path()))
    if (e.path().filename().string().starts_with(".mirvane.update-") &&
        text_of(e.path() / "mirvane").starts_with(build))
      staged.push_back(e.path());
  // Replacing the pending update changes which one is taken but does not delete the first staged
  // folder, so two are found.
  EXPECT_EQ(staged.size(), 2u);
  for (const auto& p : staged) fs::remove_all(p);
}

TEST(PendingUpdate, AStagingWithoutItsModuleLeavesNothing) {
  EXPECT_FALSE(pending_update_take());
  testing::TempDir root;
  const fs::path work = root.path() / "work";
  fs::create_directories(work);
  // A text of this run alone: other tests may stage beside the same
  // executable meanwhile.
  const std::string build = "build " + root.path().filename().string();
  put(work / "mirvane", build);
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe.ok());
  const fs::path folder = fs::canonical(*exe).parent_path();
  // The work folder holds the program without any module. The staging must fail as a whole: no
  // pending update is set, and the scan below finds no copy of this run's program.
  EXPECT_FALSE(set_pending_update({work, work / "mirvane"}).ok());
  EXPECT_FALSE(pending_update_take());
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".mirvane.update-")) {
      EXPECT_NE(text_of(e.path() / "mirvane"), build) << "a staged copy stays: " << e.path();
    }
  }
}

// An installed program: its executable and modules in `bin`, and a staged
// update in `stage`.
struct Installed {
  explicit Installed(const fs::path& root) : bin(root / "bin"), stage(root / "stage") {
    fs::create_directories(bin);
    fs::create_directories(stage);
    // The mode 0750 differs from the 0755 of the staged program, so the test can tell whether an
    // install keeps the old mode or brings in the new one.
    put(bin / "mirvane", "old program", fs::perms(0750));
    for (const auto& m : kModules) put(bin / m, module_text(m, "old"), fs::perms(0755));
    // A file that belongs to no release; an install has to leave it alone. With the program and
    // three modules it makes five entries in bin.
    put(bin / "notes.txt", "kept", fs::perms(0644));
  }
  fs::path bin, stage;
};

TEST(InstallProgram, TheModulesAndTheExecutableAreReplacedTogetherOrNotAtAll) {
  testing::TempDir root;
  Installed in(root.path());
  // A staged update without one of its modules: nothing installed changes
  // and no copy is left.
  put(in.stage / "mirvane", "new program");
  auto refused = install_program(in.stage / "mirvane", in.bin / "mirvane", kServerProgramModules);
  ASSERT_FALSE(refused.ok());
  for (const auto& left_out : kModules) {
    // Restores the full set before one module is taken out, so each round lacks exactly one,
    // whichever place it has in the list.
    put_module(in.stage);
    fs::remove(in.stage / left_out);
    auto lacking = install_program(in.stage / "mirvane", in.bin / "mirvane", kServerProgramModules);
    ASSERT_FALSE(lacking.ok()) << left_out;
    EXPECT_EQ(text_of(in.bin / "mirvane"), "old program") << left_out;
    for (const auto& m : kModules) EXPECT_EQ(text_of(in.bin / m), module_text(m, "old")) << left_out;
    // Five entries are the program, its three modules and notes.txt. A sixth would be a temporary
    // copy left by the refused install.
    EXPECT_EQ(entries(in.bin), 5u) << left_out;
  }

  put_module(in.stage);
  ASSERT_TRUE(install_program(in.stage / "mirvane", in.bin / "mirvane", kServerProgramModules).ok());
  EXPECT_EQ(text_of(in.bin / "mirvane"), "new program");
  for (const auto& m : kModules) EXPECT_EQ(text_of(in.bin / m), module_text(m, "new"));
  EXPECT_EQ(text_of(in.bin / "notes.txt"), "kept");
  EXPECT_EQ(entries(in.bin), 5u) << "a temporary copy stays";
  struct stat st {};
  ASSERT_EQ(::stat((in.bin / "mirvane").c_str(), &st), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may appear
  // through the install.
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "the executable's mode is kept";

  // The desktop build's modules, three of them new in the folder.
  put(in.stage / "mirvane-desktop.so", "desktop module of the new build", fs::perms(0600));
  put(in.stage / "mirvane-web.so", "web module of the new build", fs::perms(0600));
  put(in.stage / "mirvane-pdf.so", "PDF module of the new build", fs::perms(0600));
  // Installs from the same stage folder again, so the first install must have copied the staged
  // program and not moved it away.
  ASSERT_TRUE(install_program(in.stage / "mirvane", in.bin / "mirvane", kDesktopProgramModules).ok());
  EXPECT_EQ(text_of(in.bin / "mirvane-desktop.so"), "desktop module of the new build");
  EXPECT_EQ(text_of(in.bin / "mirvane-web.so"), "web module of the new build");
  EXPECT_EQ(text_of(in.bin / "mirvane-pdf.so"), "PDF module of the new build");
  for (const char* module : {"mirvane-desktop.so", "mirvane-web.so", "mirvane-pdf.so"}) {
    ASSERT_EQ(::stat((in.bin / module).c_str(), &st), 0);
    // There is no earlier file whose mode could be kept, and the staged 0600 is not carried over:
    // a new module gets 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << module << ": a new module is not writable by others and can be loaded";
  }
}

TEST(UpdateOutcome, ObjectOrTwoTextArray) {
  auto read = [](std::string_view json) { return base::codec::from_json<UpdateOutcome>(json); };
  auto a = read(R"({"version":"0.1.45","status":"scheduled","extra":1})");
  ASSERT_TRUE(a.ok()) << a.error().full();
  EXPECT_EQ(a->status, "scheduled");
  EXPECT_EQ(a->version, "0.1.45");
  // In the array form the position decides: the status comes first, then the version.
  auto b = read(R"(["restarting","0.1.46"])");
  ASSERT_TRUE(b.ok()) << b.error().full();
  EXPECT_EQ(b->status, "restarting");
  // Refused in turn: a missing version, a key given twice, an array too short, an array too long,
  // a bare text and null.
  for (std::string_view bad : {R"({"status":"up_to_date"})", R"({"status":"a","status":"b","version":"1"})",
                               R"(["a"])", R"(["a","b","c"])", R"("up_to_date")", "null"})
    EXPECT_FALSE(read(bad).ok()) << bad;
  UpdateOutcome o;
  o.status = "up_to_date";
  o.version = "0.1.44";
  auto json = base::codec::to_json(o);
  ASSERT_TRUE(json.ok());
  // Writing gives the object form, with the keys in the order of the type's layout.
  EXPECT_EQ(*json, R"({"status":"up_to_date","version":"0.1.44"})");
}

}  // namespace
}  // namespace mirvane::core
