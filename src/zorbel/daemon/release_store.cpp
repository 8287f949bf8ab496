#include "zorbel/daemon/release_store.h"

#include "base/utf8.h"
#include "platform/process.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/home.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorbel {

Result<std::string> releases_base_url() {
  std::string base;
  auto env = mirvane::platform::get_env("ZORBEL_RELEASES_BASE");
  if (env && !env->empty() && mirvane::base::is_valid_utf8(*env)) base = *env;
  else if (zorbel_brand().releases_base) base = *zorbel_brand().releases_base;
  else
    return Error(zorbel_brand().display_name +
                 " is updated with the app it came with, not on its own");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

#if !(defined(__linux__) && defined(__x86_64__))
namespace {

// The system and processor this build runs on, as a release list names them.
std::string release_os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

std::string release_arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace
#endif

Result<std::string> release_platform_tag() {
#if defined(__linux__) && defined(__x86_64__)
  return std::string("linux-x86_64");
#else
  return Error("no " + zorbel_brand().display_name + " release for " + release_os_name() + "/" +
               release_arch_name());
#endif
}

std::string http_reason_phrase(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

Error latest_release_http_error(unsigned status) {
  return Error("no latest release (HTTP " + std::to_string(status) + " " +
               http_reason_phrase(status) + ")");
}

std::vector<uint64_t> version_parse(std::string_view text) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) break;
    uint64_t value = 0;
    bool ok = true;
    for (char c : part) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      uint64_t d = static_cast<uint64_t>(c - '0');
      if (value > (UINT64_MAX - d) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + d;
    }
    if (!ok) break;
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool version_is_newer(std::string_view a, std::string_view b) {
  auto va = version_parse(a);
  auto vb = version_parse(b);
  for (size_t i = 0; i < va.size() && i < vb.size(); ++i)
    if (va[i] != vb[i]) return va[i] > vb[i];
  return va.size() > vb.size();
}

mirvane::base::Status daemon_restart_detached() {
  if (daemon_is_service_managed()) return {};
  auto exe = mirvane::platform::current_executable();
  if (!exe.ok()) return std::move(exe).error();
  std::string log = (zorbel_home_dir() / "daemon.log").string();
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Error(std::strerror(errno));
  // Standard input on /dev/null, both outputs on the log, and none of our
  // other descriptors (Asio opens its sockets without close-on-exec); a
  // session of its own: it outlives this process and its terminal.
  mirvane::platform::ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "sleep 5; exec \"$0\" daemon", exe->string()};
  setup.new_session = true;
  auto pid = mirvane::platform::spawn_to_fd(setup, fd);
  ::close(fd);
  if (!pid.ok()) return std::move(pid).error().context("restart the daemon");
  return {};
}

}  // namespace zorbel
