/*
 * Saves the files and images of a cloud agent's reply in the thread's files directory and reports
 * where each went. store_reply_files first handles the files the agent declared, then the image
 * links in the reply text. The references of each saved file are remembered, so a link to it is
 * not stored a second time. Both passes share one Store, whose counter keeps the names apart, and
 * anything that cannot be fetched, decoded or written is skipped without failing the rest.
 */
#include "core/links/cloud_agents/reply_files.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/cloud_agents/data_url.h"
#include "core/links/cloud_agents/download.h"
#include "core/links/cloud_agents/markdown_links.h"
#include "core/links/cloud_agents/web_refs.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/threads/tool_describe.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>

namespace mirvane::core {

namespace {

constexpr int kNameClashTries = 1000;

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

bool is_image_name(std::string_view name) { return !name.empty() && is_image_file(std::filesystem::path(std::string(name))); }

// Recognises an image by its first bytes. WEBP needs twelve of them, because "RIFF" alone also
// starts other formats and the format name sits at offset 8.
std::optional<std::string> signature_extension(std::string_view b) {
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (b.starts_with("\xff\xd8\xff")) return "jpg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

// Writes the bytes to a fresh name beside the target, then links it in
// place only when nothing has that name yet.
int write_exclusive(const std::filesystem::path& target, std::string_view bytes) {
  // The temporary file has to be in the target's own directory, since a hard link cannot cross
  // file systems. For "5_0_a.png" and process 42 it is ".5_0_a.png.42.tmp".
  const std::filesystem::path tmp =
      target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().native(), ::getpid());
  // O_EXCL makes an existing temporary file an EEXIST error, which write_new_file treats like a
  // taken target and answers with the next number. The mode 0600 carries over to the final file,
  // as the link names the same inode.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Keep errno now, as close and unlink may change it.
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(w);
  }
  // Data is flushed before the link is made, so the final name does not appear on a file whose
  // contents failed to reach the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return e;
  }
  // Unlike rename, link fails with EEXIST when the target exists and leaves that file alone.
  // Removing the temporary name afterwards keeps the data under the target name, or discards it if
  // linking failed.
  const int linked = ::link(tmp.c_str(), target.c_str()) == 0 ? 0 : errno;
  ::unlink(tmp.c_str());
  return linked;
}

// Writer for one run: it holds the directory, the name prefix and the running number shared by all
// files of a reply.
struct Store {
  std::filesystem::path dir;
  std::string prefix;  // "<run time>_"
  uint64_t n = 0;
  bool made = false;

  std::optional<std::filesystem::path> write(std::string_view suffix, std::string_view bytes) {
    // The directory is created at the first write, so a reply with nothing to save leaves none
    // behind. A creation error is not reported here; the write that follows then fails and returns
    // nothing.
    if (!made) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      made = true;
    }
    return write_new_file(dir, prefix, n, suffix, bytes);
  }
};

}  // namespace

std::filesystem::path reply_files_dir(uint64_t thread_id) { return app_threads_dir(thread_id) / "files"; }

// Tries numbered names until one is free. With prefix "5_", n 0 and suffix "_a.png" it tries
// "5_0_a.png", then "5_1_a.png". The caller's n moves past each number tried, so the next call
// starts beyond it.
std::optional<std::filesystem::path> write_new_file(const std::filesystem::path& dir, std::string_view prefix,
                                                    uint64_t& n, std::string_view suffix,
                                                    std::string_view bytes) {
  for (int attempt = 0; attempt < kNameClashTries; ++attempt) {
    const std::filesystem::path target = dir / fmt::format("{}{}{}", prefix, n, suffix);
    ++n;
    const int err = write_exclusive(target, bytes);
    if (err == 0) return target;
    // Only a name clash is worth another number; an error such as a full disk would repeat for
    // each of them.
    if (err != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Parameters and case are ignored, so "image/PNG; q=1" gives "png". Other types, SVG among them,
// give nothing, and callers then turn to other evidence.
std::optional<std::string> image_extension_for_mime(std::string_view media_type) {
  const std::string m = base::ascii_lower(base::trim_unicode_space(media_type.substr(0, media_type.find(';'))));
  if (m == "image/png") return "png";
  if (m == "image/jpeg" || m == "image/jpg") return "jpg";
  if (m == "image/gif") return "gif";
  if (m == "image/webp") return "webp";
  return std::nullopt;
}

// Evidence is taken in order: the declared content type, the type inside the data URL, then the
// bytes themselves. A declared image type therefore wins even when the bytes say otherwise.
std::optional<std::string> produced_file_extension(const ProducedFile& f, std::string_view bytes) {
  if (auto e = image_extension_for_mime(f.content_type)) return e;
  const std::string_view d = base::trim_unicode_space(f.data_url);
  if (d.starts_with("data:")) {
    const size_t comma = d.find(',', 5);
    if (comma != std::string_view::npos) {
      // For "data:image/png;base64,AAAA" the comma is at 21, the head is "image/png;base64", and
      // cutting at the semicolon leaves "image/png".
      std::string_view head = d.substr(5, comma - 5);
      head = base::trim_unicode_space(head.substr(0, head.find(';')));
      if (!head.empty())
        if (auto e = image_extension_for_mime(head)) return e;
    }
  }
  return signature_extension(bytes);
}

// Judges by declared type, data URL and names, without the bytes. An SVG type does not settle the
// answer as no; it only falls through to the tests on the name and path.
bool produced_file_is_image(const ProducedFile& f) {
  const std::string type = base::ascii_lower(base::trim_unicode_space(f.content_type));
  if (type.starts_with("image/") && type.find("svg") == std::string::npos) return true;
  const std::string d = base::ascii_lower(base::trim_unicode_space(f.data_url));
  if (d.size() > 10 && d.starts_with("data:image/") && (d.size() < 14 || !d.starts_with("data:image/svg")))
    return true;
  if (is_image_name(f.name)) return true;
  return !f.path.empty() && is_image_name(f.path);
}

// Reduces a name to ASCII letters, digits, dot, underscore and hyphen. Slashes become underscores
// too, so the result is a single path component: "my report.pdf" gives "my_report.pdf" and "../a"
// gives ".._a".
std::string safe_file_name(std::string_view name, std::string_view fallback,
                           const std::optional<std::string>& extension) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      const bool keep = std::isalnum(c) || c == '.' || c == '_' || c == '-';
      out += keep ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = base::utf8_decode_at(name, i, cp);
    out += '_';
    // A whole character becomes one underscore, so "日本.txt" gives "__.txt". Where nothing decodes,
    // one byte is skipped, or the loop would not end.
    i += n == 0 ? 1 : n;
  }
  if (out.empty() || out == "." || out == "..") out = std::string(fallback);
  // "chart" with "png" becomes "chart.png", while a name already accepted as an image name keeps
  // its ending, even if the extension found differs.
  if (extension && !is_image_name(out)) out += "." + *extension;
  return out;
}

// Returns image destinations in order of first appearance, without repeats, so an image shown
// twice is fetched once.
std::vector<std::string> image_link_targets(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (auto& l : scan_markdown_links(text))
    if (l.is_image && !l.dest.empty() && seen.insert(l.dest).second) out.push_back(std::move(l.dest));
  return out;
}

bool is_brindlow_url(const BrindlowClient& client, std::string_view address) {
  const std::string_view a = base::trim_unicode_space(address);
  if (a.empty()) return false;
  // Relative API paths belong to the service by their form alone and would not compare as full
  // addresses. Other addresses must share the client's origin.
  if (a.starts_with("/v1/") || a.starts_with("/api/")) return true;
  auto base_url = base::WebUrl::parse(client.base_url);
  auto url = base::WebUrl::parse(a);
  return base_url.ok() && url.ok() && same_web_origin(*base_url, *url);
}

// Lists the spellings by which a reply may refer to a file, so that links to it can be matched by
// plain text comparison. Repeats are harmless, as the list is only searched.
std::vector<std::string> produced_file_references(const ProducedFile& f) {
  std::vector<std::string> refs;
  const std::string url = trimmed(f.url);
  if (!url.empty()) {
    refs.push_back(url);
    if (auto parsed = base::WebUrl::parse(url); parsed.ok()) {
      refs.push_back(parsed->path());
      if (parsed->query()) refs.push_back(parsed->path() + "?" + *parsed->query());
    }
  }
  if (const std::string d = trimmed(f.data_url); !d.empty()) refs.push_back(d);
  const std::string name = trimmed(f.name);
  std::string core;
  if (const std::string path = trimmed(f.path); !path.empty()) {
    refs.push_back(path);
    std::string_view c = path;
    // The prefixes come off from the outside in, so the order matters:
    // "sandbox:/workspace/out/a.png" loses "sandbox:", then "/", then "workspace/", leaving
    // "out/a.png". The forms below are built on that core.
    if (c.starts_with("sandbox:")) c.remove_prefix(8);
    if (c.starts_with("file://")) c.remove_prefix(7);
    while (c.starts_with("./")) c.remove_prefix(2);
    while (c.starts_with("/")) c.remove_prefix(1);
    if (c.starts_with("workspace/")) c.remove_prefix(10);
    core = c.empty() ? name : std::string(c);
    for (const char* form : {"", "./", "/", "/workspace/", "workspace/", "./workspace/", "file:///workspace/",
                             "sandbox:/workspace/", "sandbox:/", "sandbox:"})
      refs.push_back(form + core);
  }
  // The bare name is added as well, since a reply may write "a.png" for "out/a.png". When it
  // equals the core, those forms are already listed.
  if (!name.empty() && name != core)
    for (const char* form : {"", "./", "/", "/workspace/", "file:///workspace/", "sandbox:/workspace/", "sandbox:"})
      refs.push_back(form + name);
  return refs;
}

// The arguments are taken by value so that they live in the coroutine across each co_await.
// Declared files must be handled before the text, because their references decide which image
// links are still unsaved.
asio::awaitable<std::vector<CloudTurnOutput>> store_reply_files(std::vector<ProducedFile> files,
                                                                std::string reply_text, BrindlowClient client,
                                                                uint64_t thread_id) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  Store store{reply_files_dir(thread_id), fmt::format("{}_", secs < 0 ? 0 : secs)};
  std::vector<CloudTurnOutput> outputs;
  std::vector<std::string> known;
  for (const ProducedFile& f : files) {
    std::optional<std::string> bytes;
    if (const std::string url = trimmed(f.url); !url.empty()) {
      auto fetched = co_await brindlow_download_file(url, client);
      if (fetched.ok()) bytes = std::move(fetched).value();
    }
    // The data URL is the fallback when there is no address or its download failed; with neither,
    // the file is left out of the result.
    if (!bytes)
      if (auto decoded = decode_data_url(f.data_url)) bytes = std::move(decoded->second);
    if (!bytes) continue;
    const auto extension = produced_file_extension(f, *bytes);
    const bool image = extension.has_value() || produced_file_is_image(f);
    std::string base_name = trimmed(f.name);
    if (base_name.empty()) {
      // Without a name, the last part of the path serves: "out/a.png" gives "a.png". If that is
      // empty too, safe_file_name falls back to "image" or "file".
      const std::string path = trimmed(f.path);
      const size_t slash = path.rfind('/');
      base_name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    const std::string safe = safe_file_name(base_name, image ? "image" : "file", extension);
    auto saved = store.write("_" + safe, *bytes);
    if (!saved) continue;
    // References are added only once the file is on disk. If saving failed, an image link to it in
    // the text still gets its own attempt below.
    for (auto& r : produced_file_references(f)) known.push_back(std::move(r));
    outputs.push_back(CloudTurnOutput{CloudTurnOutput::SavedFile{f, *saved, image}});
  }
  for (const std::string& dest : image_link_targets(reply_text)) {
    const std::string d = trimmed(dest);
    if (std::find(known.begin(), known.end(), d) != known.end()) continue;
    std::string bytes;
    std::string suffix;
    if (base::ascii_lower(d).starts_with("data:image/")) {
      auto decoded = decode_data_url(d);
      if (!decoded) continue;
      auto ext = image_extension_for_mime(decoded->first);
      // An inline image whose declared type is not one of the supported four can still be kept on
      // the strength of its bytes.
      if (!ext) ext = signature_extension(decoded->second);
      if (!ext) continue;
      bytes = std::move(decoded->second);
      suffix = "_inline." + *ext;
    } else if (is_brindlow_url(client, d)) {
      auto fetched = co_await brindlow_download_file(d, client);
      if (!fetched.ok()) continue;
      // For a download only the bytes decide, so an error page sent in place of an image is
      // dropped here.
      auto ext = signature_extension(*fetched);
      if (!ext) continue;
      bytes = std::move(fetched).value();
      suffix = "_image." + *ext;
    } else {
      // Image links to other sites are left as they are, with no request made.
      continue;
    }
    auto saved = store.write(suffix, bytes);
    if (!saved) continue;
    known.push_back(dest);
    outputs.push_back(CloudTurnOutput{CloudTurnOutput::SavedImage{dest, *saved}});
  }
  co_return outputs;
}

}  // namespace mirvane::core
