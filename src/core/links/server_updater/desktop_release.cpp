/*
 * Takes the desktop program from a signed release feed to a running new executable.
 * fetch_release_feed yields the package that download_update stores in the update folder; the path
 * it returns goes to replace_executable, and start_installed then launches the result. Requests
 * for the feed, its signature and the package all pass through get_following, so one address rule
 * covers every hop. Failures travel back as Result or Status values, and temporary files and
 * folders are removed by the step that made them.
 */
#include "core/links/server_updater/desktop_release.h"

#include "base/files.h"
#include "base/uuid.h"
#include "base/web_url.h"
#include "core/model/version.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/server_updater/release_index.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/service/login_task.h"
#include "core/links/service_ctl/update_handoff.h"
#include "core/links/ssh/bootstrap.h"
#include "platform/detached.h"
#include "zorbel/calls/http_fetch.h"
#include "zorbel/daemon/release_signature.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// 1 MiB, applied separately to the feed and to its signature.
constexpr uint64_t kMaxFeedBytes = 1u << 20;
// Hops count from 0, so at most six requests are sent: the first address and five redirects.
constexpr int kMaxRedirects = 5;

zorbel::HttpOptions update_http(std::chrono::seconds total) {
  zorbel::HttpOptions o;
  o.connect_timeout = std::chrono::seconds(15);
  o.total_timeout = total;
  o.user_agent = std::string("Mirvane/") + kVersion;
  return o;
}

base::Error refused_address(std::string_view url) {
  return base::make_error("refusing an update address that is not https ({})", url);
}

// One GET per hop: a redirect is taken only to an allowed address. `reset`
// runs before each hop, so a sink starts over; `failed` words a request
// without a response.
base::Result<zorbel::HttpReply> get_following(std::string url, const zorbel::HttpOptions& o,
                                              const std::function<base::Error(base::Error)>& failed,
                                              const std::function<void()>& reset = {}) {
  for (int hop = 0;; ++hop) {
    // The check sits inside the loop and before the request, so a refused redirect target is never
    // contacted.
    if (!update_address_allowed(url)) return refused_address(url);
    if (reset) reset();
    // The options are reused for each hop, so the total timeout limits one request and not the
    // whole chain.
    auto got = zorbel::http_get(url, o);
    if (!got.ok()) return failed(std::move(got).error());
    zorbel::HttpReply reply = std::move(*got);
    if (reply.status < 300 || reply.status > 399 || !reply.redirect_url) return reply;
    // Tested only once a reply asks for another hop: a final answer on hop 5 is still accepted.
    if (hop == kMaxRedirects) return base::make_error("too many redirects ({})", url);
    url = *reply.redirect_url;
  }
}

// The name becomes a file name in the update folder, so a slash, a space, '%' or '?' is refused;
// "p.tar.gz?x=1" fails at the '?'.
bool valid_package_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string os_error_text(const fs::path& p, int e) { return fmt::format("{}: {}", p.string(), std::strerror(e)); }

// The update folder, this user's alone: a real folder (no link), owned by
// this user, 0700.
base::Status private_folder(const fs::path& folder) {
  MIRVANE_TRY_STATUS(base::create_private_dir(folder));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the directory test below even when
  // it points to a real folder.
  if (::lstat(folder.c_str(), &st) != 0) return base::Error(os_error_text(folder, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return base::make_error("{} is not a private folder of this user", folder.string());
  // The mask includes the setuid, setgid and sticky bits, so 02700 is also brought back to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return base::Error(os_error_text(folder, errno));
  return base::ok_status();
}

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The package on its way to the disk: written to an exclusive temporary
// file and hashed as it arrives.
class PackageSink {
 public:
  // Takes over the open descriptor and the file at `path`: the destructor closes the one and
  // deletes the other unless the rename succeeded.
  PackageSink(int fd, fs::path path, uint64_t cap) : fd_(fd), path_(std::move(path)), cap_(cap) {}
  ~PackageSink() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  PackageSink(const PackageSink&) = delete;
  PackageSink& operator=(const PackageSink&) = delete;

  // Must run before the first take(), since the digest context does not exist until then;
  // get_following calls it ahead of every hop. It has no return value, so a failure is kept in
  // write_error_ and makes take() refuse the next piece.
  void reset() {
    size_ = 0;
    started_ = false;
    too_large_ = false;
    write_error_.reset();
    // Both calls are needed: truncating does not move the file offset, and writing on from the old
    // one would leave a gap of zero bytes at the start.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) write_error_ = os_error_text(path_, errno);
    ctx_.reset(EVP_MD_CTX_new());
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) write_error_ = "cannot compute SHA-256";
  }

  // Returning false stops the transfer; the reason stays in the members, where download_update's
  // `failed` looks it up.
  bool take(std::string_view piece) {
    started_ = true;
    if (write_error_) return false;
    // Compared before anything is written, so the file never grows past the cap. With a cap of 16
    // and 10 bytes stored, a piece of 6 fits and a piece of 7 is refused.
    if (size_ + piece.size() > cap_) {
      too_large_ = true;
      return false;
    }
    size_ += piece.size();
    EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size());
    // write() may accept only part of the piece, so the loop goes on with the rest, and repeats a
    // call that a signal interrupted.
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error_ = os_error_text(path_, errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Finalises the context, so it can be called once per reset() and only after the last piece.
  std::string digest_hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &len);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
  }

  base::Status finish_and_rename(const fs::path& target) {
    // Flushed before the rename, so the final name is not given to data that has yet to reach the
    // disk.
    if (::fsync(fd_) != 0) return base::Error(os_error_text(path_, errno));
    ::close(fd_);
    // Keeps the destructor from closing the number again, which by then could belong to another
    // file.
    fd_ = -1;
    if (::rename(path_.c_str(), target.c_str()) != 0) return base::Error(os_error_text(target, errno));
    // Set only after the rename; when that fails, the destructor still deletes the temporary file.
    kept_ = true;
    return base::ok_status();
  }

  bool started() const { return started_; }
  bool too_large() const { return too_large_; }
  const std::optional<std::string>& write_error() const { return write_error_; }

 private:
  int fd_;
  fs::path path_;
  uint64_t cap_;
  uint64_t size_ = 0;
  bool started_ = false;
  bool too_large_ = false;
  bool kept_ = false;
  std::optional<std::string> write_error_;
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
};

// Whole GiB are shortened: 1 << 30 gives "1 GiB", 16 gives "16 bytes".
std::string cap_text(uint64_t cap) {
  if (cap % (1ull << 30) == 0) return fmt::format("{} GiB", cap >> 30);
  return fmt::format("{} bytes", cap);
}

}  // namespace

bool update_address_allowed(std::string_view url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok() || !parsed->host()) return false;
  if (parsed->scheme() == "https") return true;
  return parsed->scheme() == "http" && is_loopback_web_url(url);
}

// `host` serves only the wording of the error; the request goes to `url`.
base::Result<std::string> update_store_fetch(const std::string& url, std::string_view host) {
  auto o = update_http(kFeedTimeLimit);
  o.max_body = kMaxFeedBytes;
  o.headers = {"Cache-Control: no-cache"};
  const std::string reach = fmt::format("cannot reach {}", host);
  auto r = get_following(url, o, [&reach](base::Error e) { return std::move(e).context(reach); });
  if (!r.ok()) return std::move(r).error();
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  return std::move(r->body);
}

base::Result<std::optional<PendingUpdate>> fetch_release_feed() {
  // No key, no check: nothing is fetched without a way to verify it.
  MIRVANE_TRY(key, configured_release_key());
  const std::string store = update_store_base();
  auto parsed = base::WebUrl::parse(store);
  // A store address that does not parse, or has no host, is named in full in the error.
  const std::string host = parsed.ok() && parsed->host() ? parsed->host_text() : store;
  const std::string feed_url = store + "/releases/desktop/latest.json";
  MIRVANE_TRY(feed, update_store_fetch(feed_url, host));
  auto sig = update_store_fetch(feed_url + ".sig", host);
  if (!sig.ok()) return std::move(sig).error().context("cannot verify the release feed");
  // The signature is checked over the bytes as received, before any of them are parsed.
  if (auto s = zorbel::release_signature_verify(feed, *sig, key); !s.ok())
    return std::move(s).error().context("cannot verify the release feed");
  return pending_update_from_feed(feed, store, kVersion);
}

fs::path desktop_update_dir() { return xdg_cache_home() / "mirvane" / "update"; }

base::Result<fs::path> download_update(const DesktopPackage& package, const fs::path& folder, uint64_t cap) {
  MIRVANE_TRY_STATUS(private_folder(folder));
  // The temporary file lies in the same folder as the final name, so the rename stays within one
  // file system.
  const fs::path temp = base::atomic_temp_path(folder / "download");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Error(os_error_text(temp, errno));
  // From here on every early return deletes the temporary file through the sink's destructor.
  PackageSink sink(fd, temp, cap);
  auto o = update_http(kDownloadTimeLimit);
  // The client's own limit is lifted because the sink enforces `cap` and can say that the size was
  // the cause.
  o.max_body = UINT64_MAX;
  o.on_chunk = [&sink](std::string_view piece) { return sink.take(piece); };
  // When the sink stops a transfer, the client reports just a failed request, so the sink's own
  // reasons are looked at first and replace `e`.
  const auto failed = [&sink, cap](base::Error e) {
    if (sink.write_error()) return base::Error(*sink.write_error());
    if (sink.too_large())
      return base::Error(fmt::format("the package is larger than {}", cap_text(cap)))
          .context("the download was interrupted");
    if (sink.started()) return std::move(e).context("the download was interrupted");
    return std::move(e).context("cannot download the update");
  };
  auto r = get_following(package.url, o, failed, [&sink] { sink.reset(); });
  if (!r.ok()) return std::move(r).error();
  if (r->status >= 400 && r->status <= 599) return update_status_error(r->status);
  if (!digest_hex_matches(sink.digest_hex(), package.sha256))
    return base::Error("the downloaded update is damaged (checksum mismatch)");
  // The name comes from the address in the feed, not from the one a redirect led to:
  // ".../0.1.45/p.tar.gz" gives "p.tar.gz".
  const auto slash = package.url.rfind('/');
  const std::string name = slash == std::string::npos ? std::string() : package.url.substr(slash + 1);
  if (!valid_package_name(name)) return base::Error("unexpected package name");
  const fs::path target = folder / name;
  MIRVANE_TRY_STATUS(sink.finish_and_rename(target));
  return target;
}

base::Status replace_executable(const fs::path& package, std::string_view version, const fs::path& target) {
  // The random part gives each attempt its own folder, and mkdir fails rather than reuse one that
  // exists.
  const fs::path work = package.parent_path() / ("unpack-" + base::uuid_simple(base::uuid_v4()));
  if (::mkdir(work.c_str(), 0700) != 0) return base::Error(os_error_text(work, errno));
  auto exe = extract_update_members(package, work, version, kDesktopProgramModules);
  // The error is held instead of returned at once, so the work folder is removed on both outcomes.
  // A failure to remove it does not change the result.
  base::Status installed =
      exe.ok() ? install_program(*exe, target, kDesktopProgramModules) : base::Status(std::move(exe).error());
  std::error_code ec;
  fs::remove_all(work, ec);
  return installed;
}

base::Status start_installed(const fs::path& target) {
  if (auto s = platform::spawn_detached({target.string()}, true); !s.ok())
    return std::move(s).error().context("cannot start the installer");
  return base::ok_status();
}

}  // namespace mirvane::core
