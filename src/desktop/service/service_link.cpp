/*
 * Connects the desktop to the background service of its home and starts one if nobody serves it. A
 * loop asks for a hello, has it judged, and then attaches, defers an upgrade, stops an older
 * service or launches one, looking again until a deadline. One mutex lets a single attach run at a
 * time; another guards the record of a deferred upgrade, so readers need not wait for an attach.
 * The first attach may defer to a busy older service, while reattach and retry ask the loop to
 * replace it.
 */
#include "desktop/service/service_link.h"

#include "base/diag.h"
#include "base/lock_file.h"
#include "core/links/service/build_identity.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/model/process_flags.h"
#include "core/links/service_ctl/service_command.h"
#include "core/links/service/user_command.h"
#include "core/links/skills/skill_autolink.h"
#include "desktop/service/serve_spawn.h"
#include "desktop/service/service_compat.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace mirvane::desktop {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Time for the whole loop; it starts afresh once an older service has been shut down.
constexpr auto kAttachWait = std::chrono::seconds(25);
// After a launch the loop only asks for a hello for this long, then looks at the lock to see
// whether the service came up at all.
constexpr milliseconds kLoginLook{1500};
constexpr milliseconds kLoginRestartedLook{2500};
constexpr std::chrono::seconds kDirectLook{15};
constexpr milliseconds kPassPause{75};

// start_mu is held through a whole attach, record_mu only for a short read or write. Where both
// are needed start_mu is taken first; taking them the other way round could deadlock.
struct LinkState {
  std::mutex start_mu;
  std::mutex record_mu;
  std::optional<DeferredUpgrade> record;
};
// Allocated once and not destroyed, so a thread still running while the program exits can lock it.
LinkState& link() {
  static auto* s = new LinkState;
  return *s;
}

void link_set(std::optional<DeferredUpgrade> r) {
  std::lock_guard lock(link().record_mu);
  link().record = std::move(r);
}

// A pid that does not fit in 32 bits counts as missing and is not cut short: 4294967295 passes,
// 4294967296 does not.
std::optional<uint32_t> reply_pid(const codec::Value& hello) {
  const codec::Value* p = hello.find("pid");
  if (p && p->is_u64() && p->as_u64() <= 0xffffffffu) return static_cast<uint32_t>(p->as_u64());
  return std::nullopt;
}

// The service's own local_idle answer wins. Only a hello without it costs a second call for the
// snapshot, and if that call fails the answer is undecided, which the callers do not treat as
// busy.
LocalIdle service_local_idle(const core::ControlSocket& endpoint, const codec::Value& hello) {
  if (const codec::Value* idle = hello.find("local_idle"); idle && idle->is_bool())
    return idle->as_bool() ? LocalIdle::idle : LocalIdle::busy;
  auto snap = core::local_service_call_at(endpoint, "snapshot", codec::Value::object());
  if (!snap.ok()) return LocalIdle::undecided;
  return snapshot_local_idle(snap.value());
}

enum class Login { started, not_used };

// Returns not_used, which is no error, when MIRVANE_HOME is set or the home holds a
// "service-disabled" file; the caller then starts the program directly. A failure to install the
// login task is returned before the skill and the command are touched.
base::Result<Login> login_service_ensure(const std::filesystem::path& exe) {
  if (platform::get_env("MIRVANE_HOME")) return Login::not_used;
  std::error_code ec;
  if (std::filesystem::exists(core::app_home_dir() / "service-disabled", ec)) return Login::not_used;
  MIRVANE_TRY_STATUS(core::install_login_task(exe));
  // A desktop that installed the service leaves the agents' skill and the
  // command on PATH in place, whether or not that service comes up.
  core::sync_builtin_skill();
  core::ensure_user_command();
  return Login::started;
}

// The last kind of launch made by one call of the loop. While it is none, a service that answers
// was not launched by this call.
enum class Launch { none, login, direct };

}  // namespace

base::Status start_or_attach_service(bool allow_deferral, const std::filesystem::path& exe) {
  core::mark_desktop_process();
  const core::BuildIdentity& self = core::build_identity();
  auto deadline = Clock::now() + kAttachWait;
  Launch launch = Launch::none;
  auto launched_at = Clock::now();
  bool restarted = false;
  std::optional<pid_t> child;
  // Passes the child on to be reaped elsewhere, because this loop stops watching it once it
  // returns.
  auto release_child = [&] {
    if (child) serve_child_reap_detached(*child);
    child.reset();
  };
  auto start_direct = [&]() -> base::Status {
    MIRVANE_TRY(pid, serve_spawn_direct(exe));
    child = pid;
    launch = Launch::direct;
    launched_at = Clock::now();
    return base::ok_status();
  };
  for (;;) {
    // A child that ends before it answers fails the attach at once, with its exit code, instead of
    // using up the deadline.
    if (child) {
      auto exited = platform::try_reap(*child);
      if (!exited.ok()) return std::move(exited).error();
      if (exited.value())
        return base::make_error("Mirvane service exited with {}. See {}", exited.value()->code,
                                serve_log_path().string());
    }
    // Before any launch the lock is looked at in the first pass, without a wait.
    bool wait_for_lock = true;
    if (auto hello = core::service_hello_call(); hello.ok()) {
      const auto& reply = hello.value().reply;
      const auto& endpoint = hello.value().endpoint;
      // An error here, such as a newer service or another build, ends the attach and leaves that
      // service running.
      MIRVANE_TRY(compat, service_compat_check(reply, self));
      if (compat == Compat::compatible) {
        // Attached to a matching service, so an earlier deferral is over and its record goes.
        link_set(std::nullopt);
        core::desktop_endpoint_store(endpoint);
        release_child();
        return base::ok_status();
      }
      // Only a service this call did not launch is stopped. Otherwise a launch that brings up an
      // older program again would be stopped and started over, with a new deadline each time.
      bool stop_it = launch == Launch::none;
      // Deferring needs the same protocol, since the desktop goes on to use this service. The idle
      // check comes last because it may cost a call.
      if (compat == Compat::older_same_protocol && allow_deferral && launch == Launch::none &&
          service_local_idle(endpoint, reply) == LocalIdle::busy) {
        const codec::Value* v = reply.find("version");
        // The version is dereferenced without a check because service_compat_check has already
        // required it to be text.
        DeferredUpgrade d{v->as_string(), self.version, reply_pid(reply), false, false};
        codec::Value params = codec::Value::object();
        params.set("executable", codec::Value(exe.string()));
        params.set("version", codec::Value(self.version));
        params.set("build", codec::Value(self.build));
        // A refused or failed request does not undo the deferral. The desktop attaches all the
        // same, and the record says that the service will not manage the upgrade.
        d.server_managed = core::local_service_call_at(endpoint, "defer_restart", params).ok();
        base::diag(fmt::format(
            "background service v{} has active local tasks; deferring upgrade to v{} "
            "(server_managed={})",
            d.running_version, self.version, d.server_managed ? "true" : "false"));
        link_set(d);
        core::desktop_endpoint_store(endpoint);
        release_child();
        return base::ok_status();
      }
      if (stop_it) {
        MIRVANE_TRY_STATUS(core::service_shutdown_and_wait(endpoint, reply_pid(reply)));
        // The shutdown may have used much of the first deadline, so the launch that follows gets a
        // full one.
        deadline = Clock::now() + kAttachWait;
      }
    }
    const auto since = Clock::now() - launched_at;
    if (launch == Launch::login)
      wait_for_lock = since >= (restarted ? kLoginRestartedLook : kLoginLook);
    else if (launch == Launch::direct)
      wait_for_lock = since >= kDirectLook;
    if (wait_for_lock) {
      // The lock is taken only to learn whether a process serves this home, and released before a
      // launch so that the new service can take it. Only an error saying it is held elsewhere
      // counts as held; after any other error the loop goes on to launch.
      auto lock = base::LockFile::try_acquire(core::app_home_dir() / "engine.lock");
      const bool held = !lock.ok() && base::lock_held_elsewhere(lock.error());
      if (!held) {
        // Nobody serves this home: launch, or launch again.
        if (lock.ok()) lock.value().release();
        if (launch == Launch::none) {
          auto login = login_service_ensure(exe);
          if (!login.ok()) {
            base::diag(fmt::format("could not start the login service: {:#}; starting Mirvane directly",
                                   login.error()));
            MIRVANE_TRY_STATUS(start_direct());
          } else if (login.value() == Login::started) {
            launch = Launch::login;
            launched_at = Clock::now();
          } else {
            MIRVANE_TRY_STATUS(start_direct());
          }
        } else if (launch == Launch::login && !restarted) {
          // The second and last try with the login service. Resetting launched_at gives it the
          // longer look; without the restarted flag this step would repeat until the deadline.
          auto login = login_service_ensure(exe);
          if (!login.ok()) {
            base::diag(fmt::format(
                "could not restart the login service: {:#}; starting Mirvane directly",
                login.error()));
            MIRVANE_TRY_STATUS(start_direct());
          } else if (login.value() == Login::started) {
            launched_at = Clock::now();
            restarted = true;
          } else {
            MIRVANE_TRY_STATUS(start_direct());
          }
        } else if (launch == Launch::login) {
          base::diag("login service did not start; starting Mirvane directly");
          MIRVANE_TRY_STATUS(start_direct());
        }
      }
    }
    // Checked at the end of a pass, so at least one full pass is made.
    if (Clock::now() >= deadline) {
      // A child that did not answer in time is left running, never ended.
      release_child();
      return base::make_error("could not connect to the Mirvane background service in {} (see {})",
                              core::app_home_dir().string(), serve_log_path().string());
    }
    std::this_thread::sleep_for(kPassPause);
  }
}

namespace {

// The executable set for tests goes before this program's own path.
base::Status start_or_attach(bool allow_deferral) {
  if (auto test_exe = core::test_serve_executable()) return start_or_attach_service(allow_deferral, *test_exe);
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::move(exe).error().context("find this program");
  return start_or_attach_service(allow_deferral, exe.value());
}

}  // namespace

// Returns a copy, so the caller holds no lock while using it, and does not wait for an attach in
// progress.
std::optional<DeferredUpgrade> desktop_link_get() {
  std::lock_guard lock(link().record_mu);
  return link().record;
}

// Writes the record's switching flag, and does nothing when no upgrade is deferred.
void desktop_link_set_idle(bool switching) {
  std::lock_guard lock(link().record_mu);
  if (link().record) link().record->switching = switching;
}

base::Status service_attach() {
  std::lock_guard lock(link().start_mu);
  return start_or_attach(true);
}

// The flag is set before the work so that readers see the switch while it runs. Success needs no
// reset, because without deferral the loop succeeds only on a compatible service, and that clears
// the record. A failure puts the flag back.
base::Status service_reattach() {
  std::lock_guard lock(link().start_mu);
  desktop_link_set_idle(true);
  auto s = start_or_attach(false);
  if (!s.ok()) desktop_link_set_idle(false);
  return s;
}

// Looks first and leaves a busy service of the same protocol alone, reporting success with the
// record kept. An incompatible service returns its error before the flag is raised. If no service
// answers, or it is not busy, this goes on as a reattach does.
base::Status deferred_upgrade_retry() {
  std::lock_guard lock(link().start_mu);
  if (auto hello = core::service_hello_call(); hello.ok()) {
    MIRVANE_TRY(compat, service_compat_check(hello.value().reply, core::build_identity()));
    if (compat == Compat::older_same_protocol &&
        service_local_idle(hello.value().endpoint, hello.value().reply) == LocalIdle::busy) {
      desktop_link_set_idle(false);
      return base::ok_status();
    }
  }
  desktop_link_set_idle(true);
  auto s = start_or_attach(false);
  if (!s.ok()) desktop_link_set_idle(false);
  return s;
}

}  // namespace mirvane::desktop
