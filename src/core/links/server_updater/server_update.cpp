/*
 * Brings a newer server release from the update store onto this machine, in stages that stop at
 * the first failure. latest_server_release picks a release from a verified index; its package then
 * passes a digest check, a listing check, extraction and a trial run in a private work folder, and
 * is copied beside the running executable. From there server_update starts the helper at once,
 * while set_pending_update records the staged path in a locked slot that
 * launch_pending_update_helper empties when the service ends. Whoever receives a DownloadedUpdate
 * removes its work folder; the staged folder must outlive the hand-over, because the helper runs
 * from it.
 */
#include "core/links/server_updater/server_update.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/version.h"
#include "core/links/service/restart.h"
#include "core/links/service/login_task.h"
#include "core/links/service_ctl/update_handoff.h"
#include "core/links/ssh/bootstrap.h"
#include "platform/detached.h"
#include "platform/process.h"
#include "zorbel/calls/http_fetch.h"
#include "zorbel/daemon/release_store.h"
#include "zorbel/daemon/update.h"
#include "zorbel/text.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// 1 MiB, the body limit of the index and of its signature, which both go through store_get.
constexpr uint64_t kMaxIndexBytes = 1u << 20;
// 1 GiB for the compressed package, which is held in memory until its digest has been checked.
constexpr uint64_t kMaxPackageBytes = 1024ull << 20;

// `total` covers the whole request: 20 seconds for the small files, 900 for the package. The 15
// seconds for connecting are the same for both.
zorbel::HttpOptions update_http(std::chrono::seconds total, uint64_t max_body) {
  zorbel::HttpOptions o;
  o.connect_timeout = std::chrono::seconds(15);
  o.total_timeout = total;
  o.user_agent = std::string("Mirvane/") + kVersion;
  o.max_body = max_body;
  return o;
}

// A GET of a small file of the store: "cannot reach <base>" without a
// response, the status error for 400-599.
base::Result<std::string> store_get(const std::string& url, const std::string& base) {
  auto o = update_http(std::chrono::seconds(20), kMaxIndexBytes);
  // Asks caches on the way to check with the store first. The index and its signature are fetched
  // one after the other, and a stale copy of one beside a fresh copy of the other would fail
  // verification.
  o.headers = {"Cache-Control: no-cache"};
  auto r = zorbel::http_get(url, o);
  if (!r.ok()) return std::move(r).error().context(fmt::format("cannot reach {}", base));
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  return std::move(r->body);
}

std::string update_id() { return base::uuid_simple(base::uuid_v4()); }

// The staged executable waiting for the end of the process. `staged` is read and written under
// `mu`; an empty optional means there is nothing to install.
struct PendingSlot {
  std::mutex mu;
  std::optional<fs::path> staged;
};

PendingSlot& pending() {
  // Allocated once and never freed, so the slot stays usable while static objects are being
  // destroyed at exit.
  static auto* slot = new PendingSlot;
  return *slot;
}

// Clean-up after an outcome that is already decided: a failure to delete is dropped so that it
// cannot hide the result the caller is about to return.
void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Runs a tool of the update with its time limit, in a process group of its
// own that goes with it on expiry.
base::Result<platform::Captured> run_tool(std::vector<std::string> argv, const fs::path& cwd,
                                          std::chrono::seconds limit) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.cwd = cwd;
  setup.new_process_group = true;
  setup.die_with_parent = true;
  return platform::run_capture(setup, {}, std::chrono::milliseconds(limit));
}

std::string timed_out_text(std::string_view tool, std::chrono::seconds limit) {
  return fmt::format("{} did not finish within {} seconds", tool, limit.count());
}

}  // namespace

base::Error update_status_error(unsigned status) {
  return base::make_error("HTTP status {} {}", status, zorbel::http_reason_phrase(status));
}

base::Result<fs::path> running_executable() {
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::move(exe).error().context("cannot locate current executable");
  std::error_code ec;
  fs::path canonical = fs::canonical(*exe, ec);
  // A path that cannot be resolved is used as it is. Resolving matters because the staged folder
  // is made beside this path and the install replaces the file there; with a symbolic link, both
  // would otherwise happen in the link's folder.
  return ec ? *exe : canonical;
}

bool digest_hex_matches(std::string_view got, std::string_view expected) {
  std::string_view want = base::trim_unicode_space(expected);
  // Equal lengths keep the index below within both strings. Only the expected digest is trimmed;
  // `got` is taken as it is.
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(want[i])) != std::tolower(static_cast<unsigned char>(got[i])))
      return false;
  return true;
}

namespace {

base::Error unpack_refusal(std::string_view why) {
  return base::Error(std::string(why)).context("cannot unpack the update archive");
}

// Checks the archive's listing (`tar -tv`, one line per member: mode,
// owner, size, date, time, name) against the expected members: each once,
// a regular file of bounded size, nothing else.
base::Status check_listing(std::string_view listing, const std::vector<std::string>& expected) {
  // Runs parallel to `expected`: seen[i] is set once expected[i] has been listed, which serves
  // both the check for duplicates and the final check for missing members.
  std::vector<bool> seen(expected.size(), false);
  while (!listing.empty()) {
    const auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    // A last line without a line feed leaves the listing empty, which ends the loop after that
    // line.
    listing = nl == std::string_view::npos ? std::string_view() : listing.substr(nl + 1);
    if (line.empty()) continue;
    std::vector<std::string_view> words;
    while (!line.empty()) {
      // Skips runs of blanks, since tar pads its columns to line them up.
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const auto stop = line.find(' ');
      words.push_back(line.substr(0, stop));
      line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
    }
    // A plain member has exactly six words, as in "-rwxr-xr-x 0/0 1234 <date> <time> mirvane":
    // words[0] is the mode, words[2] the size and words[5] the name.
    if (words.size() < 6) return unpack_refusal("unreadable archive listing");
    std::string_view name = words[5];
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    // The name must match exactly apart from trailing slashes, so "./mirvane" is refused.
    const auto at = std::find(expected.begin(), expected.end(), name);
    // More than six words mean a name with blanks, which is refused even when its first word is an
    // expected name. Links are let through to the next check, because tar adds their target to the
    // line ("mirvane -> other").
    if (at == expected.end() || (words.size() != 6 && words[0].front() != 'l' && words[0].front() != 'h'))
      return unpack_refusal(fmt::format("it holds {}, which is no part of a release", words[5]));
    const size_t i = static_cast<size_t>(at - expected.begin());
    // The name is expected but the member is a link, a folder or something else that is not a
    // regular file, so it is reported as if the member were absent.
    if (words[0].front() != '-' || words.size() != 6)
      return base::make_error("the update archive contains no {}", name);
    // On extraction a second copy would replace the first, so one name must stand for one file.
    if (seen[i]) return unpack_refusal(fmt::format("it holds {} twice", name));
    seen[i] = true;
    uint64_t size = 0;
    for (char c : words[2]) {
      // The size is compared with the limit of 2147483648 before each multiplication, so the next
      // value stays far within 64 bits however many digits follow.
      if (c < '0' || c > '9' || size > kMaxPackageMemberBytes)
        return unpack_refusal(fmt::format("unreadable size of {}", name));
      size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    // The loop tests the value before adding a digit, so the last digit is covered here:
    // 2147483649 passes the loop and is refused as too large.
    if (size > kMaxPackageMemberBytes) return unpack_refusal(fmt::format("{} is too large", name));
  }
  for (size_t i = 0; i < expected.size(); ++i)
    if (!seen[i]) return base::make_error("the update archive contains no {}", expected[i]);
  return base::ok_status();
}

}  // namespace

// The order matters: the listing is judged first, then the members are extracted, then the files
// on disk are examined, and only then is the new executable started. `work` must exist already and
// is not cleaned up here on failure; unpack_server_release does that.
base::Result<fs::path> extract_update_members(const fs::path& archive, const fs::path& work, std::string_view version,
                                              ProgramModules modules, std::chrono::seconds limit) {
  std::vector<std::string> members{std::string(kServerMember)};
  for (std::string_view m : modules) members.emplace_back(m);
  // Names and sizes are checked before anything is written.
  auto list = run_tool({"tar", "--numeric-owner", "-tvzf", archive.string()}, work, limit);
  if (!list.ok()) return std::move(list).error().context("cannot run tar");
  if (list->timed_out)
    return base::Error(timed_out_text("tar", limit)).context("cannot unpack the update archive");
  if (list->status.code != 0) return base::Error("cannot unpack the update archive");
  MIRVANE_TRY_STATUS(check_listing(zorbel::utf8_lossy(list->out), members));
  // The members are named one by one, so tar extracts nothing beyond them. --no-same-owner gives
  // the files to the user running the update; as root, tar would otherwise apply the owners
  // recorded in the archive.
  std::vector<std::string> argv{"tar", "-xzf", archive.string(), "-C", work.string(), "--no-same-owner"};
  argv.insert(argv.end(), members.begin(), members.end());
  auto tar = run_tool(std::move(argv), work, limit);
  if (!tar.ok()) return std::move(tar).error().context("cannot run tar");
  if (tar->timed_out)
    return base::Error(timed_out_text("tar", limit)).context("cannot unpack the update archive");
  if (tar->status.code != 0) return base::Error("cannot unpack the update archive");
  // The members themselves, never what a link in the archive points at.
  for (const std::string& name : members) {
    struct stat st {};
    const fs::path p = work / name;
    // lstat does not follow a symbolic link, so a link fails the test for a regular file. A link
    // count other than 1 means the file has another name somewhere, as a hard link would.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
      return base::make_error("the update archive contains no {}", name);
    if (static_cast<uint64_t>(st.st_size) > kMaxPackageMemberBytes)
      return unpack_refusal(fmt::format("{} is too large", name));
  }
  const fs::path exe = work / kServerMember;
  // A trial run before anything is installed: it shows that the program starts on this machine and
  // is the release the index named.
  auto ran = run_tool({exe.string(), "--version"}, work, limit);
  if (!ran.ok()) return std::move(ran).error().context("cannot verify the downloaded binary");
  if (ran->timed_out)
    return base::Error(timed_out_text("mirvane --version", limit)).context("the downloaded binary failed to run");
  if (ran->status.code != 0) return base::Error("the downloaded binary failed to run");
  // Trimming drops the line feed after the version. For release 0.1.45 the rest must be exactly
  // "mirvane 0.1.45".
  const std::string got(base::trim_unicode_space(zorbel::utf8_lossy(ran->out)));
  const std::string expected = "mirvane " + std::string(version);
  if (got != expected)
    return base::make_error("unexpected binary version: got '{}', expected '{}'", got, expected);
  return exe;
}

namespace {

// Failures return straight away and leave the folder behind; the caller removes it as a whole,
// together with the archive.
base::Result<DownloadedUpdate> unpack_into(const std::string& bytes, const ServerRelease& release,
                                           const fs::path& work, std::chrono::seconds limit) {
  const fs::path archive = work / "mirvane.tar.gz";
  MIRVANE_TRY_STATUS(base::write_file_atomic(archive, bytes, 0600));
  MIRVANE_TRY(exe, extract_update_members(archive, work, release.version, kServerProgramModules, limit));
  return DownloadedUpdate{work, exe};
}

// The helper is started from the staged copy, not from the file it is going to replace. The
// process id tells it whose end to wait for, and `args` follow the fixed arguments unchanged.
base::Status spawn_helper(const fs::path& staged, const fs::path& target,
                          const std::vector<std::string>& args) {
  std::vector<std::string> argv{staged.string(), "service", "apply-update",
                                std::to_string(::getpid()), target.string(), staged.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::spawn_detached(argv);
}

}  // namespace

std::string update_store_base() {
  std::string base = update_store_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

base::Result<ReleaseIndex> fetch_release_index() {
  ReleaseIndex index;
  // The base is kept with the text, so that the signature's address and the check of the package
  // address use the same base as this request.
  index.base = update_store_base();
  MIRVANE_TRY(text, store_get(index.base + "/releases/server/latest.txt", index.base));
  index.text = std::move(text);
  return index;
}

base::Status verify_release_index(std::string_view text, std::string_view signature,
                                  std::string_view public_key) {
  if (auto s = zorbel::release_signature_verify(text, signature, public_key); !s.ok())
    return std::move(s).error().context("cannot verify the release index");
  return base::ok_status();
}

// Parsing comes after verification, so the version and package address used for an install come
// from signed text. A failed signature request counts as a failed verification, not as "no
// update".
base::Result<std::optional<ServerRelease>> latest_server_release() {
  // No key, no install: the check stops before anything is fetched.
  MIRVANE_TRY(key, configured_release_key());
  MIRVANE_TRY(index, fetch_release_index());
  auto sig = store_get(index.base + "/releases/server/latest.txt.sig", index.base);
  if (!sig.ok()) return std::move(sig).error().context("cannot verify the release index");
  MIRVANE_TRY_STATUS(verify_release_index(index.text, *sig, key));
  MIRVANE_TRY(release, parse_release_index(index.text, kServerPlatformKey, index.base));
  // A missing release is tested first, before it is dereferenced. An equal or older version gives
  // none, so a validly signed but older index does not lead to a downgrade.
  if (!release || !server_version_is_newer(release->version, kVersion))
    return std::optional<ServerRelease>();
  return release;
}

base::Result<DownloadedUpdate> download_server_release(const ServerRelease& release) {
  auto r = zorbel::http_get(release.url, update_http(std::chrono::seconds(900), kMaxPackageBytes));
  if (!r.ok()) return std::move(r).error().context("cannot download the update");
  // Answers below 400 go on to unpacking, where a body that is not the package fails the digest
  // check.
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  return unpack_server_release(std::move(r->body), release, fs::temp_directory_path());
}

base::Result<DownloadedUpdate> unpack_server_release(std::string bytes, const ServerRelease& release,
                                                     const fs::path& temp_dir,
                                                     std::chrono::seconds tool_limit) {
  // Checked on the bytes in memory before any folder or file is made, so a damaged download leaves
  // nothing to clean up.
  if (!digest_hex_matches(zorbel::sha256_hex(bytes), release.sha256))
    return base::Error("the downloaded update is damaged (checksum mismatch)");
  // A name in a shared folder: created here, for this user alone.
  const fs::path work = temp_dir / ("mirvane-update-" + update_id());
  // mkdir fails when the name exists in any form, a symbolic link included, so a folder prepared
  // by someone else is never taken over.
  if (::mkdir(work.c_str(), 0700) != 0)
    return base::make_error("{}: {}", work.string(), std::strerror(errno));
  auto done = unpack_into(bytes, release, work, tool_limit);
  // From mkdir onwards a failure must take the folder with it. On success it stays, and the caller
  // has to remove `work` once the program is staged.
  if (!done.ok()) remove_all_quietly(work);
  return done;
}

base::Result<fs::path> stage_update_program(const DownloadedUpdate& update) {
  MIRVANE_TRY(exe, running_executable());
  const fs::path folder = exe.parent_path();
  if (folder.empty()) return base::Error("executable has no parent folder");
  const fs::path staged = folder / (std::string(kStagedFolderPrefix) + update_id());
  // Also the first test of write access: a program folder this user may not write to is reported
  // here, before anything is copied.
  if (::mkdir(staged.c_str(), 0700) != 0)
    return base::Error(std::strerror(errno)).context(fmt::format("cannot write to {}", folder.string()));
  std::vector<std::string_view> files(kServerProgramModules.begin(), kServerProgramModules.end());
  files.push_back(kServerMember);
  const fs::path from = update.exe.parent_path();
  for (std::string_view name : files) {
    std::error_code ec;
    // Without an overwrite option an existing file is an error. Any failed copy removes the whole
    // staged folder, so a program with only some of its modules is never handed on.
    fs::copy_file(from / name, staged / name, fs::copy_options::none, ec);
    if (ec) {
      remove_all_quietly(staged);
      return base::Error(ec.message()).context(fmt::format("cannot write to {}", folder.string()));
    }
  }
  return staged / kServerMember;
}

base::Status set_pending_update(const DownloadedUpdate& update) {
  auto staged = stage_update_program(update);
  // Staging copies out of the work folder, so the removal has to come after it, and before the
  // error return so that it happens either way. If staging failed, the slot keeps what it held.
  remove_all_quietly(update.work);
  if (!staged.ok()) return std::move(staged).error();
  PendingSlot& slot = pending();
  std::lock_guard lock(slot.mu);
  slot.staged = std::move(*staged);
  return base::ok_status();
}

std::optional<fs::path> pending_update_take() {
  PendingSlot& slot = pending();
  std::lock_guard lock(slot.mu);
  auto taken = std::move(slot.staged);
  // Moving out of an optional leaves it holding a moved-from path. Without the reset a second call
  // would return that path instead of none.
  slot.staged.reset();
  return taken;
}

// Taking the path empties the slot, so a second call finds nothing and just returns `exit_code`.
// Failures are not passed on as errors: the process still ends with the code it was given.
int launch_pending_update_helper(const std::vector<std::string>& args, int exit_code) {
  auto staged = pending_update_take();
  if (!staged) return exit_code;
  auto target = running_executable();
  if (!target.ok()) return exit_code;
  std::error_code ec;
  if (login_unit_of_this_process()) {
    // This process has ended its services; the swap is one rename.
    auto installed = install_program(*staged, *target, kServerProgramModules);
    // The staged folder is removed whether or not the install succeeded, modules included; `ec`
    // only keeps a failed removal from throwing.
    fs::remove_all(staged->parent_path(), ec);
    if (!installed.ok()) {
      base::diag(fmt::format("failed to install the update: {:#}", installed.error()));
      return exit_code;
    }
    return restart_into(*target, args, exit_code);
  }
  // Only a failed start removes the staged folder. After a successful one the helper is running
  // from it and still needs the files.
  if (auto s = spawn_helper(*staged, *target, args); !s.ok()) {
    base::diag(fmt::format("failed to launch the update helper: {}", s.error().message()));
    fs::remove_all(staged->parent_path(), ec);
  }
  return exit_code;
}

// The version is returned as soon as the helper has started, before the executables are swapped.
// An empty result means there was nothing newer.
base::Result<std::optional<std::string>> server_update() {
  MIRVANE_TRY(release, latest_server_release());
  if (!release) return std::optional<std::string>();
  const std::string line = fmt::format("Downloading Mirvane {}\u2026\n", release->version);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // The download may take up to 900 seconds, so the line is pushed out now even when stdout is a
  // pipe and fully buffered.
  std::fflush(stdout);
  MIRVANE_TRY(update, download_server_release(*release));
  // The result is held back instead of being returned at once on error, so that the work folder is
  // removed in both cases.
  auto staged_or = stage_update_program(update);
  remove_all_quietly(update.work);
  MIRVANE_TRY(staged, std::move(staged_or));
  auto target = running_executable();
  if (!target.ok()) return std::move(target).error();
  if (auto s = spawn_helper(staged, *target, {}); !s.ok()) {
    // No helper is there to use the staged copy, so it is removed here before the error is
    // returned.
    remove_all_quietly(staged.parent_path());
    return std::move(s).error().context("cannot start update helper");
  }
  return std::optional<std::string>(release->version);
}

}  // namespace mirvane::core
