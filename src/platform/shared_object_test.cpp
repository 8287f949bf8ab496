/*
 * Loads real files placed in the folder of the running test program, which is where
 * load_beside_executable looks. A BesideExe picks a path there and clears it when its scope ends;
 * the test body puts a file, folder or link at that path, or leaves it empty. The tests go through
 * a load that works, refusals made before dlopen, a missing file, and a file that dlopen itself
 * turns down.
 */
#include "platform/shared_object.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

// A file of a unique name in the test program's own folder, removed after.
struct BesideExe {
  std::string name;
  fs::path path;
  explicit BesideExe(const std::string& what) {
    // The process id keeps test processes that run at the same time apart.
    name = "shared-object-test-" + std::to_string(::getpid()) + "-" + what;
    path = current_executable()->parent_path() / name;
  }
  ~BesideExe() {
    std::error_code ec;
    // Takes away the link itself, not the library it points to; with `ec`, a path that was never
    // created does not throw.
    fs::remove_all(path, ec);
  }
};

const fs::path kLibrary = "/lib/x86_64-linux-gnu/libz.so.1";

TEST(SharedObject, LoadsAFileBesideTheExecutableAndFindsItsSymbols) {
  if (!fs::exists(kLibrary)) GTEST_SKIP() << "no " << kLibrary;
  BesideExe lib("ok.so");
  fs::copy_file(kLibrary, lib.path);
  // copy_file brings the library's own mode along, so it is set here to one that the check on
  // write bits accepts.
  fs::permissions(lib.path, fs::perms(0644));
  auto load = load_beside_executable(lib.name);
  ASSERT_TRUE(load.object.has_value()) << load.error;
  EXPECT_EQ(load.path, lib.path);
  EXPECT_TRUE(load.error.empty());
  EXPECT_NE(load.object->symbol("zlibVersion"), nullptr);
  EXPECT_EQ(load.object->symbol("no_such_symbol_here"), nullptr);
}

TEST(SharedObject, RefusesFilesOthersCouldHaveWrittenAndWhatIsNoFile) {
  if (!fs::exists(kLibrary)) GTEST_SKIP() << "no " << kLibrary;
  struct Case {
    std::string what;
    int mode;  // 0: a folder; -1: a symbolic link to the library
    std::string says;
  };
  // 0664 has the group's write bit (020) and 0646 that of others (002), so each bit is tried
  // alone.
  const Case cases[] = {
      {"group.so", 0664, "can be written by other users"},
      {"world.so", 0646, "can be written by other users"},
      {"folder.so", 0, "is not a regular file"},
      {"link.so", -1, "cannot open"},
  };
  for (const auto& c : cases) {
    BesideExe f(c.what);
    if (c.mode == 0) {
      fs::create_directory(f.path);
    } else if (c.mode < 0) {
      fs::create_symlink(kLibrary, f.path);
    } else {
      fs::copy_file(kLibrary, f.path);
      fs::permissions(f.path, fs::perms(c.mode));
    }
    auto load = load_beside_executable(f.name);
    EXPECT_FALSE(load.object.has_value()) << c.what;
    // O_NOFOLLOW makes open fail on the link with ELOOP, and only ENOENT counts as missing.
    EXPECT_FALSE(load.missing) << c.what;
    EXPECT_NE(load.error.find(c.says), std::string::npos) << c.what << ": " << load.error;
    EXPECT_NE(load.error.find(f.path.string()), std::string::npos) << load.error;
  }
}

TEST(SharedObject, AMissingFileIsToldApart) {
  BesideExe none("missing.so");
  auto load = load_beside_executable(none.name);
  EXPECT_FALSE(load.object.has_value());
  EXPECT_TRUE(load.missing);
  EXPECT_EQ(load.path, none.path);
  // A file that is not a shared object is not missing, and is not loaded.
  BesideExe text("text.so");
  {
    FILE* f = std::fopen(text.path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not an object\n", f);
    std::fclose(f);
  }
  // Whatever the umask, the file now passes the mode check, so the refusal comes from dlopen.
  fs::permissions(text.path, fs::perms(0644));
  auto bad = load_beside_executable(text.name);
  EXPECT_FALSE(bad.object.has_value());
  EXPECT_FALSE(bad.missing);
  EXPECT_NE(bad.error.find("cannot load"), std::string::npos) << bad.error;
}

}  // namespace
}  // namespace mirvane::platform
