#include "core/links/server_updater/server_update.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/links/agents/agent_sdk.h"
#include "core/links/service/restart.h"
#include "core/links/service/login_task.h"
#include "core/links/service/update_handoff.h"
#include "core/links/ssh/bootstrap.h"
#include "platform/detached.h"
#include "platform/process.h"
#include "zorbel/daemon/http_fetch.h"
#include "zorbel/daemon/release_store.h"
#include "zorbel/daemon/update.h"
#include "zorbel/text.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxIndexBytes = 1u << 20;
constexpr uint64_t kMaxPackageBytes = 1024ull << 20;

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
  o.headers = {"Cache-Control: no-cache"};
  auto r = zorbel::http_get(url, o);
  if (!r.ok()) return std::move(r).error().context(fmt::format("cannot reach {}", base));
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  return std::move(r->body);
}

std::string update_id() { return base::uuid_simple(base::uuid_v4()); }

struct PendingSlot {
  std::mutex mu;
  std::optional<fs::path> staged;
};

PendingSlot& pending() {
  static auto* slot = new PendingSlot;
  return *slot;
}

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
  return ec ? *exe : canonical;
}

bool digest_hex_matches(std::string_view got, std::string_view expected) {
  std::string_view want = base::trim_unicode_space(expected);
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(want[i])) != std::tolower(static_cast<unsigned char>(got[i])))
      return false;
  return true;
}

base::Result<fs::path> extract_update_member(const fs::path& archive, const fs::path& work,
                                             std::string_view version, std::chrono::seconds limit) {
  auto tar = run_tool({"tar", "-xzf", archive.string(), "-C", work.string(), "--no-same-owner",
                       std::string(kServerMember)},
                      work, limit);
  if (!tar.ok()) return std::move(tar).error().context("cannot run tar");
  if (tar->timed_out)
    return base::Error(timed_out_text("tar", limit)).context("cannot unpack the update archive");
  if (tar->status.code != 0) return base::Error("cannot unpack the update archive");
  const fs::path exe = work / kServerMember;
  // The member itself, never what a link in the archive points at.
  struct stat st {};
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return base::make_error("the update archive contains no {}", kServerMember);
  auto ran = run_tool({exe.string(), "--version"}, work, limit);
  if (!ran.ok()) return std::move(ran).error().context("cannot verify the downloaded binary");
  if (ran->timed_out)
    return base::Error(timed_out_text("mirvane --version", limit)).context("the downloaded binary failed to run");
  if (ran->status.code != 0) return base::Error("the downloaded binary failed to run");
  const std::string got(base::trim_unicode_space(zorbel::utf8_lossy(ran->out)));
  const std::string expected = "mirvane " + std::string(version);
  if (got != expected)
    return base::make_error("unexpected binary version: got '{}', expected '{}'", got, expected);
  return exe;
}

namespace {

base::Result<DownloadedUpdate> unpack_into(const std::string& bytes, const ServerRelease& release,
                                           const fs::path& work, std::chrono::seconds limit) {
  const fs::path archive = work / "mirvane.tar.gz";
  MIRVANE_TRY_STATUS(base::write_file_atomic(archive, bytes, 0600));
  MIRVANE_TRY(exe, extract_update_member(archive, work, release.version, limit));
  return DownloadedUpdate{work, exe};
}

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

base::Result<std::optional<ServerRelease>> latest_server_release() {
  // No key, no install: the check stops before anything is fetched.
  MIRVANE_TRY(key, configured_release_key());
  MIRVANE_TRY(index, fetch_release_index());
  auto sig = store_get(index.base + "/releases/server/latest.txt.sig", index.base);
  if (!sig.ok()) return std::move(sig).error().context("cannot verify the release index");
  MIRVANE_TRY_STATUS(verify_release_index(index.text, *sig, key));
  MIRVANE_TRY(release, parse_release_index(index.text, kServerPlatformKey, index.base));
  if (!release || !server_version_is_newer(release->version, kVersion))
    return std::optional<ServerRelease>();
  return release;
}

base::Result<DownloadedUpdate> download_server_release(const ServerRelease& release) {
  auto r = zorbel::http_get(release.url, update_http(std::chrono::seconds(900), kMaxPackageBytes));
  if (!r.ok()) return std::move(r).error().context("cannot download the update");
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  return unpack_server_release(std::move(r->body), release, fs::temp_directory_path());
}

base::Result<DownloadedUpdate> unpack_server_release(std::string bytes, const ServerRelease& release,
                                                     const fs::path& temp_dir,
                                                     std::chrono::seconds tool_limit) {
  if (!digest_hex_matches(zorbel::sha256_hex(bytes), release.sha256))
    return base::Error("the downloaded update is damaged (checksum mismatch)");
  // A name in a shared folder: created here, for this user alone.
  const fs::path work = temp_dir / ("mirvane-update-" + update_id());
  if (::mkdir(work.c_str(), 0700) != 0)
    return base::make_error("{}: {}", work.string(), std::strerror(errno));
  auto done = unpack_into(bytes, release, work, tool_limit);
  if (!done.ok()) remove_all_quietly(work);
  return done;
}

base::Result<fs::path> stage_update_executable(const fs::path& extracted) {
  MIRVANE_TRY(exe, running_executable());
  const fs::path folder = exe.parent_path();
  if (folder.empty()) return base::Error("executable has no parent folder");
  const fs::path staged = folder / (".mirvane.update-" + update_id());
  std::error_code ec;
  fs::copy_file(extracted, staged, fs::copy_options::none, ec);
  if (ec) return base::Error(ec.message()).context(fmt::format("cannot write to {}", folder.string()));
  return staged;
}

base::Status set_pending_update(const DownloadedUpdate& update) {
  auto staged = stage_update_executable(update.exe);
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
  slot.staged.reset();
  return taken;
}

int launch_pending_update_helper(const std::vector<std::string>& args, int exit_code) {
  auto staged = pending_update_take();
  if (!staged) return exit_code;
  auto target = running_executable();
  if (!target.ok()) return exit_code;
  std::error_code ec;
  if (login_unit_of_this_process()) {
    // This process has ended its services; the swap is one rename.
    auto installed = install_staged(*staged, *target);
    fs::remove(*staged, ec);
    if (!installed.ok()) {
      base::diag(fmt::format("failed to install the update: {:#}", installed.error()));
      return exit_code;
    }
    return restart_into(*target, args, exit_code);
  }
  if (auto s = spawn_helper(*staged, *target, args); !s.ok()) {
    base::diag(fmt::format("failed to launch the update helper: {}", s.error().message()));
    fs::remove(*staged, ec);
  }
  return exit_code;
}

base::Result<std::optional<std::string>> server_update() {
  MIRVANE_TRY(release, latest_server_release());
  if (!release) return std::optional<std::string>();
  const std::string line = fmt::format("Downloading Mirvane {}\u2026\n", release->version);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  MIRVANE_TRY(update, download_server_release(*release));
  MIRVANE_TRY(staged, stage_update_executable(update.exe));
  remove_all_quietly(update.work);
  auto target = running_executable();
  if (!target.ok()) return std::move(target).error();
  if (auto s = spawn_helper(staged, *target, {}); !s.ok())
    return std::move(s).error().context("cannot start update helper");
  return std::optional<std::string>(release->version);
}

}  // namespace mirvane::core
