// Test support: a loopback update store (Python's file server) holding a
// server release index or a desktop release feed, signed with a throwaway
// key, and a package, with the faults a test may ask for.
#pragma once

#include "base/files.h"
#include "file_store.h"
#include "signing_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::testing {

// A file that cannot be read gives an empty string, the same as an empty file.
inline std::string read_text(const std::filesystem::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? *r : std::string();
}

// The store's files: releases/server/latest.txt, its signature, and the
// package, whose `mirvane` reports `version` on `--version` and otherwise
// runs `target` (when given), with the modules of its build beside it
// (each a text naming the module and the version).
class UpdateStore {
 public:
  // The members are initialised in the order they are declared, so root_ and target_ are set
  // before the keys and the store. make_dir creates each folder before the member that works in it
  // is built.
  explicit UpdateStore(const std::filesystem::path& root, std::string target = {})
      : root_(root), target_(std::move(target)), key_(make_dir(root / "key")),
        forger_(make_dir(root / "forger")), store_(make_dir(root / "store")) {}

  bool up() const { return store_.up(); }
  std::string url() const { return store_.url(); }
  const std::string& public_key() const { return key_.public_b64; }

  struct Options {
    std::string version = "0.1.45";
    bool sign = true;
    // Signs with the key of forger_, whose public half public_key() does not give out. It has no
    // effect when `sign` is false.
    bool forged = false;
    // Changes applied after signing or indexing.
    bool edit_index = false;
    // Appends a byte to the package once its digest is in the index, so the index stays correctly
    // signed but its digest no longer matches.
    bool edit_package = false;
    std::vector<std::string> modules = {"mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};
  };

  // releases/desktop/latest.json naming a "setup" package under
  // releases/desktop/<version>/, its signature, and the package; `feed`
  // replaces the feed text when given. Gives the package's path.
  struct DesktopOptions {
    std::string version = "0.1.45";
    bool sign = true;
    bool forged = false;
    // Adds a space after the signed feed text: the JSON keeps its meaning, but the signature was
    // made over other bytes.
    bool edit_feed = false;
    bool edit_package = false;
    std::string feed;
    std::vector<std::string> modules = {"mirvane-desktop.so", "mirvane-web.so", "mirvane-pdf.so",
                                        "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};
  };

  // The text of module `name` in a package of `version`.
  static std::string module_text(const std::string& name, const std::string& version) {
    return name + " of " + version + "\n";
  }

  // The ASSERT macros return from the function without a value, so they need a void one. The work
  // is therefore done in publish_desktop_into, which hands the path back by reference; the path is
  // empty if an assertion fails before it is set.
  std::filesystem::path publish_desktop(const DesktopOptions& o) {
    std::filesystem::path package;
    publish_desktop_into(o, package);
    return package;
  }

  std::filesystem::path store_dir() const { return root_ / "store"; }

  // The order matters: the package is built and hashed, the index is written with that digest, and
  // the index is signed as it stands on disk. The edits come last, so that they break what was
  // already hashed or signed.
  void publish(const Options& o) {
    ASSERT_FALSE(key_.failure) << *key_.failure;
    ASSERT_FALSE(forger_.failure) << *forger_.failure;
    // Each publication, server or desktop, gets a work folder of its own: package-1, then
    // package-2, and so on.
    const std::filesystem::path work = make_dir(root_ / ("package-" + std::to_string(++serial_)));
    // target_ goes into the script unquoted, so the shell splits it into words and it may carry
    // arguments of its own. With exec the target replaces the shell, and its exit status is the
    // one the caller sees.
    const std::string run = target_.empty() ? std::string("exit 0") : "exec " + target_ + " \"$@\"";
    const std::string script = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"mirvane " +
                               o.version + "\"; exit 0; fi\n" + run + "\n";
    ASSERT_TRUE(base::write_file_atomic(work / "mirvane", script, 0755).ok());
    std::vector<std::string> members = pack_modules(work, o.modules, o.version);
    const std::filesystem::path dir = make_dir(root_ / "store" / "releases" / "server" / o.version);
    const std::filesystem::path package = dir / "mirvane-server-linux-x86_64.tar.gz";
    // Put in front of the member names, this makes the list a whole command: tar -czf <package> -C
    // <work> mirvane mirvane-http.so and so on. Because of -C the archive holds bare names without
    // the work folder.
    members.insert(members.begin(), {"tar", "-czf", package.string(), "-C", work.string()});
    auto packed = SigningKey::run(members);
    ASSERT_TRUE(packed.ok()) << packed.error().full();
    auto sum = SigningKey::run({"sha256sum", package.string()});
    ASSERT_TRUE(sum.ok()) << sum.error().full();
    // sha256sum prints 64 hex digits, then the file name; only the digits are kept.
    const std::string digest = sum->substr(0, 64);
    // The index has one path for all versions, so a later publication replaces it, while packages
    // of other versions stay in their own folders.
    const std::filesystem::path index = root_ / "store" / "releases" / "server" / "latest.txt";
    const std::string url = store_.url() + "/releases/server/" + o.version + "/" +
                            package.filename().string();
    ASSERT_TRUE(base::write_file_atomic(index, "# server releases\nversion " + o.version +
                                                   "\nlinux-x86_64 " + url + " " + digest + "\n")
                    .ok());
    const std::filesystem::path sig = index.string() + ".sig";
    std::error_code ec;
    // Drops the signature of an earlier publication, which would otherwise lie beside the new
    // index when `sign` is false.
    std::filesystem::remove(sig, ec);
    if (o.sign) {
      auto signature = (o.forged ? forger_ : key_).sign(index);
      ASSERT_TRUE(signature.ok()) << signature.error().full();
      ASSERT_TRUE(base::write_file_atomic(sig, *signature).ok());
    }
    if (o.edit_index) {
      // The added line is not covered by the signature written above.
      auto text = read_text(index);
      ASSERT_TRUE(base::write_file_atomic(index, text + "# edited\n").ok());
    }
    if (o.edit_package) {
      ASSERT_TRUE(base::write_file_atomic(package, read_text(package) + "x").ok());
    }
  }

 private:
  // `package` is set before the archive is made, so the caller may get a path even when a later
  // step fails.
  void publish_desktop_into(const DesktopOptions& o, std::filesystem::path& package) {
    ASSERT_FALSE(key_.failure) << *key_.failure;
    ASSERT_FALSE(forger_.failure) << *forger_.failure;
    const std::filesystem::path work = make_dir(root_ / ("package-" + std::to_string(++serial_)));
    const std::string script = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"mirvane " + o.version +
                               "\"; exit 0; fi\n" + (target_.empty() ? std::string("exit 0") : "exec " + target_ + " \"$@\"") +
                               "\n";
    ASSERT_TRUE(base::write_file_atomic(work / "mirvane", script, 0755).ok());
    std::vector<std::string> members = pack_modules(work, o.modules, o.version);
    const std::filesystem::path desktop = make_dir(root_ / "store" / "releases" / "desktop");
    package = make_dir(desktop / o.version) / "mirvane-desktop-linux-x86_64.tar.gz";
    members.insert(members.begin(), {"tar", "-czf", package.string(), "-C", work.string()});
    auto packed = SigningKey::run(members);
    ASSERT_TRUE(packed.ok()) << packed.error().full();
    auto sum = SigningKey::run({"sha256sum", package.string()});
    ASSERT_TRUE(sum.ok()) << sum.error().full();
    const std::string url = store_.url() + "/releases/desktop/" + o.version + "/" + package.filename().string();
    // A given feed is written as it is, and the url and digest computed here then go unused. The
    // package is still built and stored.
    const std::string feed =
        o.feed.empty() ? "{\"linux\": {\"version\": \"" + o.version + "\", \"files\": [{\"kind\": \"setup\", \"url\": \"" +
                             url + "\", \"sha256\": \"" + sum->substr(0, 64) + "\"}]}}\n"
                       : o.feed;
    const std::filesystem::path index = desktop / "latest.json";
    ASSERT_TRUE(base::write_file_atomic(index, feed).ok());
    const std::filesystem::path sig = index.string() + ".sig";
    std::error_code ec;
    std::filesystem::remove(sig, ec);
    if (o.sign) {
      auto signature = (o.forged ? forger_ : key_).sign(index);
      ASSERT_TRUE(signature.ok()) << signature.error().full();
      ASSERT_TRUE(base::write_file_atomic(sig, *signature).ok());
    }
    if (o.edit_feed) {
      ASSERT_TRUE(base::write_file_atomic(index, feed + " ").ok());
    }
    if (o.edit_package) {
      ASSERT_TRUE(base::write_file_atomic(package, read_text(package) + "x").ok());
    }
  }

  // Writes the modules into `work`: the package's member names.
  static std::vector<std::string> pack_modules(const std::filesystem::path& work,
                                               const std::vector<std::string>& modules,
                                               const std::string& version) {
    std::vector<std::string> members{"mirvane"};
    for (const auto& m : modules) {
      // EXPECT rather than ASSERT, since this function returns a value. After a failed write the
      // loop goes on and the name is still listed.
      EXPECT_TRUE(base::write_file_atomic(work / m, module_text(m, version), 0755).ok());
      members.push_back(m);
    }
    return members;
  }

  // Accepts a folder that already exists and returns its path, so it can be used inside
  // initialisers and path expressions.
  static std::filesystem::path make_dir(const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path root_;
  std::string target_;
  SigningKey key_, forger_;
  FileStore store_;
  int serial_ = 0;
};

}  // namespace mirvane::testing
